// `sorvel do` on the Claude API as a person runs it, with the scripted
// Messages server of this test as the service: a look that is answered with
// the screen, the answer printed, and Esc twice (played by xdotool) ending a
// slow reply at once.
#include <gtest/gtest.h>

#include "base64.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "windows/input_window.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class ClaudeApiDo : public DataFolders {
 protected:
  ClaudeApiDo() : DataFolders("claude-api") {}

  std::map<std::string, std::optional<std::string>> env(bool with_key = true) const {
    return {{"SORVEL_BRAIN", "claude"},
            {"SORVEL_WAY", std::nullopt},
            {"SORVEL_PRIVATE", std::nullopt},
            {"ANTHROPIC_API_KEY", with_key ? std::optional<std::string>("sk-ant-e2e-test") : std::nullopt},
            {"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())}};
  }
  std::string history() { return file(L"history.jsonl").value_or(""); }

  ScriptedMessagesServer server;
};

TEST_F(ClaudeApiDo, WithoutAKeyNothingIsSent) {
  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"), L"do \"hello\"", env(false), 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.out, "You: hello\n(The Claude API needs a key. Add one in Sorvel's settings.)\n") << run.err;
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(ClaudeApiDo, ALookIsAnsweredWithTheScreenAndTheAnswerIsPrinted) {
  server.push(Script::stream(sse::reply(sse::tool_use_block("toolu_1", "look", {"{}"}), "tool_use")));
  server.push(Script::stream(sse::reply(sse::text_block({"I see ", "your desktop."}))));
  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"), L"do \"what is on my screen\"", env(), 90000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_NE(run.out.find("Sorvel: I see your desktop.\n"), std::string::npos) << run.out << run.err;

  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json& first = requests[0].body;
  EXPECT_EQ(first["model"], "claude-haiku-5-5");
  std::vector<std::string> tools;
  for (const json& tool : first["tools"]) tools.push_back(tool["name"]);
  EXPECT_EQ(tools, (std::vector<std::string>{"look", "act", "draw"}));
  for (const auto& [name, value] : requests[0].headers) {
    if (name == "x-api-key") EXPECT_EQ(value, "sk-ant-e2e-test");
  }

  const json& messages = requests[1].body["messages"];
  ASSERT_GE(messages.size(), 4u);
  const json& results = messages[messages.size() - 2]["content"];
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["type"], "tool_result");
  EXPECT_EQ(results[0]["tool_use_id"], "toolu_1");
  EXPECT_FALSE(results[0]["is_error"].get<bool>()) << results[0]["content"];
  const json& pictures = messages.back()["content"];
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]["source"]["media_type"], "image/jpeg");
  const std::string jpeg = base64_decode(pictures[0]["source"]["data"].get<std::string>()).value_or("");
  EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << "a JPEG";

  const std::string kept = history();
  EXPECT_NE(kept.find("\"brain\":\"claude quick\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"how\":\"finished\""), std::string::npos) << kept;
  EXPECT_EQ(kept.find("sk-ant-e2e-test"), std::string::npos);
}

TEST_F(ClaudeApiDo, EscTwiceEndsASlowReplyAtOnce) {
  std::vector<std::string> pieces(150, "slowly ");
  const std::string body = sse::reply(sse::text_block(pieces));
  std::vector<std::size_t> splits;
  for (std::size_t at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 2))
    if (at + 2 < body.size()) splits.push_back(at + 2);
  // A piece every 200 ms: the whole reply would take half a minute.
  Script script = Script::stream(body, splits, 200ms);
  auto streaming = std::make_shared<std::atomic<bool>>(false);
  script.sent = [streaming](std::size_t index) {
    if (index >= 4) *streaming = true;
  };
  server.push(std::move(script));

  std::vector<std::unique_ptr<ScopedEnv>> scoped;
  for (const auto& [k, v] : env()) scoped.push_back(std::make_unique<ScopedEnv>(k, v));
  RunningSorvel app(L"do \"tell me a long story\"", outputs.path(), L"esc");
  ASSERT_TRUE(app.started());
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!*streaming && std::chrono::steady_clock::now() < until) Sleep(20);
  ASSERT_TRUE(*streaming) << app.err();
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_xdotool(L"key Escape Escape"));
  const std::optional<DWORD> code = app.wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running after Esc twice";
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 15s) << "the whole reply would take 30 s";
  const std::string kept = history();
  EXPECT_NE(kept.find("\"how\":\"stopped\""), std::string::npos) << kept << app.out() << app.err();
}

}  // namespace
}  // namespace sorvel::testing

// `sorvel do` on the Claude API as a person runs it, with the scripted
// Messages server of this test as the service: a look that is answered with
// the screen, the answer printed, and Esc pressed twice by the person while
// the answer streams in.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "base64.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "windows/buttons_window.h"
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

TEST_F(ClaudeApiDo, ALookIsAnsweredWithTheScreenAndTheAnswerIsPrinted) {
  // Something drawn on the screen: a black desktop is refused as protected,
  // and what an earlier test left there is gone by now.
  ButtonsWindow buttons(outputs.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(buttons.bring_to_front());
  ASSERT_TRUE(drawn_at(buttons.screen_point(300, 110)));
  server.push(Script::stream(sse::reply(sse::tool_use_block("toolu_1", "look", {"{}"}), "tool_use")));
  server.push(Script::stream(sse::reply(sse::text_block({"I see ", "your desktop."}))));
  ProgramRun run =
      run_program(beside_this_program(L"sorvel.exe"), L"do \"what is on my screen\"", env(), 90000);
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
  ASSERT_GE(messages.size(), 4u) << requests[1].body.dump().substr(0, 3000);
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

TEST_F(ClaudeApiDo, EscPressedTwiceByThePersonStopsAStreamingAnswer) {
  // Without a window manager X gives keys to the window under the pointer,
  // and xdotool's keys reach Wine's hooks only through a Wine window.
  ButtonsWindow buttons(outputs.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(buttons.bring_to_front());
  ASSERT_TRUE(run_xdotool(L"mousemove 300 170"));

  // About 40 s of answer, a piece every 400 ms.
  std::vector<std::string> pieces;
  for (int i = 1; i <= 100; ++i) pieces.push_back(fmt::format("word{} ", i));
  Script slow = Script::stream(sse::reply(sse::text_block(pieces)));
  for (std::size_t at = slow.body.find("event: content_block_delta"); at != std::string::npos;
       at = slow.body.find("event: content_block_delta", at + 1))
    slow.splits.push_back(at);
  slow.pause = 400ms;
  // Shared with the server's thread, which may outlive this test's body.
  auto chunks_sent = std::make_shared<std::atomic<std::size_t>>(0);
  slow.sent = [chunks_sent](std::size_t index) { *chunks_sent = index + 1; };
  server.push(std::move(slow));

  std::vector<std::unique_ptr<ScopedEnv>> scoped;
  for (const auto& [name, value] : env()) scoped.push_back(std::make_unique<ScopedEnv>(name, value));
  RunningSorvel run(L"do \"tell me a long story\"", outputs.path(), L"esc");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(wait_until([&] { return *chunks_sent >= 5 || run.wait_exit(0ms); }, 60s)) << run.err();
  ASSERT_FALSE(run.wait_exit(0ms)) << run.out() << run.err();

  // Under Wine a key from xdotool is now and then lost, so a press that
  // stops nothing is made again; the answer would stream for half a minute
  // more.
  std::optional<DWORD> code;
  for (int attempt = 0; attempt < 3 && !code; ++attempt) {
    ASSERT_TRUE(run_xdotool(L"mousemove 300 170 key --delay 100 Escape Escape"));
    code = run.wait_exit(5s);
  }
  ASSERT_TRUE(code) << "sorvel do went on after Esc twice: " << *chunks_sent << " chunks";
  EXPECT_EQ(*code, 0u) << run.err();
  // A stop says nothing, and nothing of the answer is printed: no late
  // words, and no other cause of the stop such as the window watchdog.
  EXPECT_EQ(run.out(), "You: tell me a long story\n") << run.err();
  const std::string kept = history();
  EXPECT_NE(kept.find("\"how\":\"stopped\""), std::string::npos) << kept;
}

}  // namespace
}  // namespace sorvel::testing

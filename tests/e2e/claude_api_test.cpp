// `sorvel do` on the Claude API as a person runs it, with the scripted
// Messages server of this test as the service: a look that is answered with
// the screen, and the answer printed.
#include <gtest/gtest.h>

#include "base64.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"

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

}  // namespace
}  // namespace sorvel::testing

// Whole requests on the Claude API through the request handler, against the
// scripted Messages server: what the person sees, what history keeps and what
// the next request is told when a reply breaks after an action was done.
#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "history.h"
#include "support/scripted_messages_server.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr char test_key[] = "sk-ant-secret-test-key";

// One reply that presses a key the hands can do on the fake computer.
std::string keys_reply() {
  return sse::reply(
      sse::text_block({"Saving it."}) +
          sse::tool_use_block("k1", "act", {R"({"action":"keys","keys":"Ctrl+S","reason":"save"})"}),
      "tool_use");
}

class ClaudeTurn : public ::testing::Test {
 public:
  ClaudeTurn() {
    rig.fake->monitor_list = std::vector<MonitorInfo>{{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 800, 600}, 96}};
    rig.fake->capture = flat_capture(800, 600, 0x60);
    rig.fake->front = WindowInfo{"100", "notepad", "Notes", ScreenRect{0, 0, 800, 600}, false};
  }

  ScriptedMessagesServer server;
  RequestRig rig;  // it clears the brain setting, so the choice comes after it
  HostEnv brain{"SORVEL_BRAIN", "claude"};
  HostEnv key{"ANTHROPIC_API_KEY", test_key};
  HostEnv address{"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())};
};

TEST_F(ClaudeTurn, ABrokenReplyAfterADoneActionEndsWithItsSentenceOnce) {
  const std::string big_line =
      "data: {\"type\":\"ping\",\"pad\":\"" + std::string(4 * 1024 * 1024, 'x') + "\"}\n\n";
  struct Case {
    const char* name;
    Script broken;
    std::string sentence;
  } cases[] = {
      {"NoMessageStop", Script::stream(sse::message_start() + sse::text_block({"Half"})),
       "The answer stopped in the middle."},
      {"AFourMebibyteLine", Script::stream(sse::message_start() + big_line),
       "The answer stopped in the middle."},
      {"BrokenData", Script::stream(sse::message_start() + "data: {\"type\":\n\n" + sse::message_stop()),
       "The answer stopped in the middle."},
      {"AnErrorEvent", Script::stream(sse::message_start() + sse::error("overloaded_error")),
       "Claude is busy. Try again in a while."},
      {"ARefusal", Script::stream(sse::reply(sse::text_block({"No."}), "refusal")),
       "The brain declined this request."},
      {"ACutOff", Script::stream(sse::reply(sse::text_block({"Long"}), "max_tokens")),
       "The answer was too long and was cut off."},
      {"ABadStatus", Script::answer(500, "{}"), ""},
      {"ALostConnection", Script::close_at_once(), ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessagesServer own;
    RequestRig fresh;
    HostEnv chosen{"SORVEL_BRAIN", "claude"};
    HostEnv at{"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(own.port())};
    fresh.fake->monitor_list = rig.fake->monitor_list;
    fresh.fake->capture = rig.fake->capture;
    fresh.fake->front = rig.fake->front;
    own.push(Script::stream(keys_reply()));
    own.push(c.broken);
    fresh.ask("save my notes");

    const std::vector<HistoryRecord> records = copy_history(*fresh.context.history);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].how, "error");
    ASSERT_EQ(records[0].steps.size(), 1u) << "the key press was done once and stays done";
    EXPECT_FALSE(fresh.fake->sent_input.empty());
    ASSERT_TRUE(fresh.sessions.previous.has_value());
    EXPECT_EQ(fresh.sessions.previous->outcome, "it ended with a problem");
    EXPECT_EQ(fresh.sessions.previous->steps, records[0].steps);

    // The sentence is shown once, as the last line, and names no key.
    const std::vector<std::string> lines = fresh.lines();
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_TRUE(last.starts_with("note: ")) << last;
    if (!c.sentence.empty()) {
      EXPECT_EQ(last, "note: " + c.sentence);
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), last), 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find(test_key), std::string::npos) << line;
    EXPECT_EQ(fresh.file("history.jsonl").find(test_key), std::string::npos);
    EXPECT_EQ(fresh.file("task-times.csv").find(test_key), std::string::npos);
  }
}

TEST_F(ClaudeTurn, TheNextRequestIsToldWhatTheBrokenOneDid) {
  server.push(Script::stream(keys_reply()));
  server.push(Script::answer(500, "{}"));
  rig.ask("save my notes");
  server.push(Script::stream(sse::reply(sse::text_block({"It is saved."}))));
  rig.ask("did it work");
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string told = requests[2].body["messages"].back()["content"].get<std::string>();
  EXPECT_NE(told.find("save my notes"), std::string::npos) << told;
  EXPECT_NE(told.find(copy_history(*rig.context.history)[0].steps.at(0)), std::string::npos) << told;
  EXPECT_EQ(copy_history(*rig.context.history)[1].how, "finished");
}

}  // namespace
}  // namespace sorvel::testing

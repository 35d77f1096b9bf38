#include "brain/work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base64.h"
#include "hands/turn.h"
#include "live/control_fixture.h"
#include "support/golden_files.h"
#include "support/scripted_messages_server.h"
#include "voice/speech_queue.h"

namespace sorvel::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view prompt = "You are Sorvel.";

std::string look_call(std::string_view id) {
  return sse::tool_use_block(id, "look", {"{}"});
}
// A click on a picture that was never taken: the hands refuse it.
std::string bad_act_call(std::string_view id) {
  return sse::tool_use_block(id, "act", {R"({"action":"click","picture":99,"x":0.5,"y":0.5,"name":"OK"})"});
}
std::string text_reply(const std::vector<std::string>& pieces) {
  return sse::reply(sse::text_block(pieces));
}
std::string tools_reply(const std::string& blocks) {
  return sse::reply(blocks, "tool_use");
}

// The width of a baseline JPEG, read from its frame header.
int jpeg_width(const std::string& jpeg) {
  const std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > jpeg.size()) return -1;
  return (static_cast<unsigned char>(jpeg[sof + 7]) << 8) | static_cast<unsigned char>(jpeg[sof + 8]);
}

std::vector<int> image_widths(const json& message) {
  std::vector<int> widths;
  if (!message["content"].is_array()) return widths;
  for (const json& block : message["content"]) {
    if (block.value("type", "") == "image")
      widths.push_back(jpeg_width(base64_decode(block["source"]["data"].get<std::string>()).value_or("")));
  }
  return widths;
}

int count_blocks(const json& body, std::string_view type, std::string_view text = {}) {
  int n = 0;
  for (const json& message : body["messages"]) {
    if (!message["content"].is_array()) continue;
    for (const json& block : message["content"]) {
      if (block.value("type", "") == type && (text.empty() || block.value("text", "") == text)) ++n;
    }
  }
  return n;
}

// Where a stream is cut so that each event is a chunk of its own.
std::vector<std::size_t> event_splits(const std::string& body) {
  std::vector<std::size_t> splits;
  for (std::size_t at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 2))
    splits.push_back(at + 2);
  splits.pop_back();
  return splits;
}

class WorkLoop : public ::testing::Test, public ControlRig {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<Hands> hands = std::make_shared<Hands>(shared, link, 1024);
  ScriptedMessagesServer server;
  std::uint64_t turn = 0;
  std::chrono::milliseconds timeout = 10s;
  bool hosted = true;

  void SetUp() override {
    fake->monitor_list = std::vector<MonitorInfo>{{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96}};
    fake->capture = flat_capture(1000, 800, 0x50);
    fake->front = WindowInfo{"100", "notepad", "Notes", ScreenRect{0, 0, 1000, 800}, false};
    turn = start();
  }

  std::shared_ptr<const MessagesClient> client() const {
    return std::make_shared<const MessagesClient>(MessagesClient{
        server.address(), hosted ? std::optional<std::string>("sk-test") : std::nullopt, timeout, hosted});
  }

  BrainOutcome run(Hands* with, std::optional<std::string_view> quick = std::nullopt,
                   std::deque<Exchange> exchanges = {}) {
    return run_work_loop(control, link, client(), hosted ? "strong" : "local", prompt, exchanges, with, quick,
                         turn, "what is on my screen");
  }
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const RecordedRequest& r : server.requests()) out.push_back(r.body);
    return out;
  }
  std::optional<std::string> shown() const {
    return view->with([](const LiveViewFields& f) { return f.shown_text; });
  }
  void esc_twice() {
    queue_hand(InputEvent::esc_down(), at_ms(1000));
    queue_hand(InputEvent::esc_up(), at_ms(1050));
    queue_hand(InputEvent::esc_down(), at_ms(1100));
  }
  // Streams `body` an event a chunk, 60 ms apart, with Esc twice played just
  // before chunk `chunk` leaves; a few times over, as the loop could look
  // again in the moment between Esc and the chunk. `check` looks after each run.
  void esc_just_before_chunk(const std::string& body, std::size_t chunk, const std::function<void()>& check) {
    std::vector<std::size_t> splits = event_splits(body);
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(attempt);
      Script script = Script::stream(body, splits, 60ms);
      const std::int64_t at = 1000 + attempt * 10000;
      script.sent = [this, at, chunk](std::size_t index) {
        if (index != chunk) return;
        queue_hand(InputEvent::esc_down(), at_ms(at));
        queue_hand(InputEvent::esc_up(), at_ms(at + 50));
        queue_hand(InputEvent::esc_down(), at_ms(at + 100));
        queue_hand(InputEvent::esc_up(), at_ms(at + 150));
      };
      server.push(std::move(script));
      const BrainOutcome got = run(hands.get());
      EXPECT_FALSE(got.finished);
      EXPECT_EQ(phase(), ControlPhase::Stopped);
      check();
      EXPECT_TRUE(server.wait_for_closes(static_cast<std::size_t>(attempt) + 1, 10s));
      control.live_resume();
      turn = start();
    }
  }
};

struct LoopCase {
  const char* name = "";
  std::vector<Script> replies;
  bool with_hands = true;
  bool hosted = true;
  std::optional<std::string_view> quick;
  std::chrono::milliseconds timeout = 10s;
  std::chrono::milliseconds tool_slowness{0};  // real time the first hands wait takes
  std::optional<std::uint32_t> tool_calls;     // failed calls the hands counted
  BrainOutcome expected;
  std::optional<std::string> answer;  // the sentence the person is shown
  // Looks at the bodies the server got.
  std::function<void(const std::vector<json>&)> check = [](const std::vector<json>&) {};
};

void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

LoopCase row(const char* name, std::vector<Script> replies, BrainOutcome expected) {
  LoopCase c;
  c.name = name;
  c.replies = std::move(replies);
  c.expected = std::move(expected);
  return c;
}

std::vector<LoopCase> loop_cases() {
  std::vector<LoopCase> cases;
  {
    LoopCase& c = cases.emplace_back(row("TextOnlyIsTheAnswer",
                                         {Script::stream(text_reply({"  \n Hello", " there"}), {40, 200})},
                                         {true, "Hello there", 1, {}}));
    c.check = [](const std::vector<json>& b) { ASSERT_EQ(b.size(), 1u); };
  }
  {
    LoopCase& c = cases.emplace_back(row("ACallAfterAFailedOneIsNotRun",
                                         {Script::stream(tools_reply(bad_act_call("a") + look_call("b"))),
                                          Script::stream(text_reply({"Sorry."}))},
                                         {true, "Sorry.", 2, {}}));
    c.check = [](const std::vector<json>& b) {
      ASSERT_EQ(b.size(), 2u);
      const json& results = b[1]["messages"][2]["content"];
      ASSERT_EQ(results.size(), 2u);
      EXPECT_EQ(results[0]["tool_use_id"], "a");
      EXPECT_TRUE(results[0]["is_error"].get<bool>());
      EXPECT_EQ(results[1], (json{{"type", "tool_result"},
                                  {"tool_use_id", "b"},
                                  {"content", "Not done, because something before it failed."},
                                  {"is_error", true}}));
      EXPECT_EQ(count_blocks(b[1], "image"), 0);  // the look never ran
    };
  }
  {
    LoopCase& c = cases.emplace_back(row("OnlyTheLastPicturesOfAReplyAreSent",
                                         {Script::stream(tools_reply(look_call("a") + look_call("b"))),
                                          Script::stream(text_reply({"Two looks."}))},
                                         {true, "Two looks.", 2, {}}));
    c.check = [](const std::vector<json>& b) {
      ASSERT_EQ(b.size(), 2u);
      const json& messages = b[1]["messages"];
      ASSERT_EQ(messages.size(), 4u);
      EXPECT_EQ(messages[2]["content"].size(), 2u);
      // The second capture is the narrow one.
      EXPECT_EQ(image_widths(messages[3]), std::vector<int>{400});
    };
  }
  cases.push_back(row("AnEmptyLastReplyGivesTheEarlierText",
                      {Script::stream(tools_reply(sse::text_block({"Looking now."}) + look_call("a"))),
                       Script::stream(sse::reply(""))},
                      {true, "Looking now.", 2, {}}));
  {
    std::vector<Script> replies;
    for (int i = 0; i < 41; ++i) {
      replies.push_back(Script::stream(tools_reply(sse::text_block({"Still going."}) + bad_act_call("w"))));
    }
    LoopCase& c = cases.emplace_back(row("FortyStepsStopTheLoopAfterTheLastCallsRan", std::move(replies),
                                         {false, "Still going.", 40, {}}));
    c.answer = std::string(work_text::too_many_steps);
    c.check = [](const std::vector<json>& b) { EXPECT_EQ(b.size(), 40u); };
    c.tool_calls = 40;
  }
  {
    LoopCase& c = cases.emplace_back(
        row("TheStrongModelTakesOverAfterTwoFailures",
            {Script::stream(tools_reply(bad_act_call("a"))), Script::stream(tools_reply(bad_act_call("b"))),
             Script::stream(text_reply({"Done now."}))},
            {true, "Done now.", 3, {}}));
    c.quick = "quick";
    c.check = [](const std::vector<json>& b) {
      ASSERT_EQ(b.size(), 3u);
      EXPECT_EQ(b[0]["model"], "quick");
      EXPECT_EQ(b[1]["model"], "quick");
      EXPECT_EQ(b[2]["model"], "strong");
      const json& messages = b[2]["messages"];
      EXPECT_EQ(messages.back(), (json{{"role", "user"}, {"content", work_text::take_over}}));
      EXPECT_EQ(messages[messages.size() - 2]["content"][0]["type"], "tool_result");
    };
  }
  {
    LoopCase& c = cases.emplace_back(
        row("WithoutHandsTheQuickModelOnlyAnswers",
            {Script::stream(tools_reply(look_call("a"))), Script::stream(text_reply({"Hi."}))},
            {true, "Hi.", 2, {}}));
    c.with_hands = false;
    c.quick = "quick";
    c.check = [](const std::vector<json>& b) {
      ASSERT_EQ(b.size(), 2u);
      for (const json& body : b) {
        EXPECT_EQ(body["model"], "quick");
        EXPECT_FALSE(body.contains("tools"));
      }
      EXPECT_EQ(b[1]["messages"][2]["content"][0]["content"], "Not done. You can only answer.");
      // No open-windows text without hands.
      EXPECT_EQ(b[0]["messages"][0]["content"], "what is on my screen");
    };
  }
  {
    std::vector<Script> replies;
    for (int i = 0; i < 5; ++i) replies.push_back(Script::stream(tools_reply(look_call("l"))));
    replies.push_back(Script::stream(text_reply({"Five looks."})));
    LoopCase& c = cases.emplace_back(
        row("TheLocalModelKeepsTwoPictures", std::move(replies), {true, "Five looks.", 6, {}}));
    c.hosted = false;
    c.check = [](const std::vector<json>& b) {
      ASSERT_EQ(b.size(), 6u);
      EXPECT_EQ(count_blocks(b[5], "image"), 2);
      EXPECT_EQ(count_blocks(b[5], "text", work_text::older_picture), 3);
      EXPECT_EQ(image_widths(b[5]["messages"].back()), std::vector<int>{1000});
    };
  }
  {
    LoopCase& c = cases.emplace_back(
        row("ASilentStreamTimesOut", {Script::stall_after_headers(3s)}, {false, "", 1, {}}));
    c.timeout = 300ms;
    c.answer = std::string(work_text::too_long);
  }
  {
    LoopCase& c = cases.emplace_back(
        row("ToolTimeDoesNotCountAsWaiting",
            {Script::stream(tools_reply(sse::tool_use_block("w", "act", {R"({"action":"wait","ms":10})"}))),
             Script::stream(text_reply({"Waited."}))},
            {true, "Waited.", 2, {}}));
    c.timeout = 1500ms;
    c.tool_slowness = 2s;
  }
  {
    LoopCase& c = cases.emplace_back(
        row("AFailedReplyShowsItsSentenceAndKeepsTheText",
            {Script::stream(tools_reply(sse::text_block({"First part."}) + look_call("a"))),
             Script::answer(529, R"({"type":"error","error":{"type":"overloaded_error"}})")},
            {false, "First part.", 2, {}}));
    c.check = [](const std::vector<json>& b) { EXPECT_EQ(b.size(), 2u); };
  }
  return cases;
}

class WorkLoopTable : public WorkLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(WorkLoopTable, Case) {
  const LoopCase& c = GetParam();
  hosted = c.hosted;
  timeout = c.timeout;
  fake->captures = {flat_capture(1000, 800, 0x50), flat_capture(400, 300, 0xA0),
                    flat_capture(1000, 800, 0x20)};
  bool slowed = false;
  if (c.tool_slowness > 0ms) {
    fake->on_sleep = [&](Duration) {
      if (!std::exchange(slowed, true)) std::this_thread::sleep_for(c.tool_slowness);
    };
  }
  for (const Script& s : c.replies) server.push(s);
  hands->quick_model = c.quick.has_value();
  BrainOutcome got = run(c.with_hands ? hands.get() : nullptr, c.quick);
  EXPECT_EQ(got.answer, c.expected.answer);
  EXPECT_EQ(got.steps, c.expected.steps);
  EXPECT_EQ(got.finished, c.expected.finished);
  if (c.answer) {
    EXPECT_EQ(answer(), c.answer);
  }
  if (c.tool_calls) {
    EXPECT_EQ(hands->errors.load(), *c.tool_calls);
  }
  if (c.expected.finished) {
    EXPECT_EQ(phase(), ControlPhase::Working) << "the handler ends a finished turn";
  } else {
    EXPECT_NE(phase(), ControlPhase::Working);
  }
  c.check(bodies());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkLoopTable, ::testing::ValuesIn(loop_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkLoop, TheFirstBodiesOfTheHostedServiceAndOfALocalModel) {
  for (bool service : {true, false}) {
    hosted = service;
    server.push(Script::stream(text_reply({"Hi."})));
    std::deque<Exchange> kept = {{"open notes", "Opened."}};
    fake->open_windows = {{"100", "Notes", "notepad", false, true}};
    (void)run(hands.get(), std::nullopt, kept);
  }
  std::vector<json> b = bodies();
  ASSERT_EQ(b.size(), 2u);
  // The tools' own texts have a golden file of their own; here only which
  // tools go, in their order.
  for (json& body : b) {
    json names = json::array();
    for (const json& tool : body["tools"]) {
      EXPECT_EQ(tool.size(), 3u);
      names.push_back(tool["name"]);
    }
    body["tools"] = names;
  }
  EXPECT_EQ(b[0].dump(2) + "\n", golden_file("messages_first_hosted.json").value_or("<missing>"));
  EXPECT_EQ(b[1].dump(2) + "\n", golden_file("messages_first_local.json").value_or("<missing>"));
}

TEST_F(WorkLoop, TheKeyTravelsOnlyInItsHeader) {
  server.push(Script::stream(text_reply({"Hi."})));
  (void)run(hands.get());
  const RecordedRequest r = server.requests().at(0);
  EXPECT_EQ(r.body.dump().find("sk-test"), std::string::npos);
  EXPECT_EQ(r.target, "/v1/messages");
}

// Esc twice comes while a reply streams: the loop is back within a slice or
// so, and nothing that arrives afterwards is said.
TEST_F(WorkLoop, EscTwiceMidStreamLeavesQuietly) {
  std::vector<std::string> pieces = {"early "};
  for (int i = 0; i < 30; ++i) pieces.push_back("late ");
  const std::string body = sse::reply(sse::text_block(pieces));
  Script script = Script::stream(body, event_splits(body), 60ms);
  std::atomic<std::chrono::steady_clock::time_point> pressed{};
  // The Esc presses are played when the first text piece has left.
  script.sent = [&](std::size_t index) {
    if (index == 3) {
      esc_twice();
      pressed = std::chrono::steady_clock::now();
    }
  };
  server.push(std::move(script));
  const BrainOutcome got = run(hands.get());
  const auto back = std::chrono::steady_clock::now() - pressed.load();
  EXPECT_FALSE(got.finished);
  EXPECT_EQ(got.answer, "");
  EXPECT_LT(back, 60ms + 8ms + 200ms) << "more than a chunk and a slice (with room for a loaded machine)";
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_EQ(answer(), std::nullopt);
  const std::string seen = shown().value_or("");
  EXPECT_EQ(seen.find("late"), std::string::npos) << seen;
  EXPECT_TRUE(server.wait_for_closes(1, 10s)) << "the abandoned request ends at its next piece";
  EXPECT_EQ(shown().value_or(""), seen) << "nothing is said after the loop is back";
}

// A piece that reaches the loop just after Esc, while it waits for the next
// one, is not said. The client hands on each piece as the next one comes, so
// Esc is played just before the piece after "late" leaves the server (chunks:
// the message start, the block start, then one piece each). What speech was
// handed stays in the queue's record after the stop cleared the bar.
TEST_F(WorkLoop, APieceThatComesJustAfterEscIsNotSaid) {
  auto voice = std::make_shared<SpeechQueue>(fake, nullptr);
  ASSERT_TRUE(speech->set(voice));
  esc_just_before_chunk(sse::reply(sse::text_block({"early ", "late ", "later ", "last "})), 4, [&] {
    std::lock_guard g(voice->lock);
    EXPECT_EQ(voice->spoken, "early ");
  });
}

// The same for a tool call: its block ends just after Esc, and it is not run
// (chunks: the message start, the text block's start, piece and stop, the
// call's start, its two input pieces, then its stop).
TEST_F(WorkLoop, AToolCallThatEndsJustAfterEscIsNotRun) {
  const std::string body = tools_reply(
      sse::text_block({"Saving."}) +
      sse::tool_use_block("k", "act", {R"({"action":"keys",)", R"("keys":"Ctrl+S","reason":"save"})"}));
  esc_just_before_chunk(body, 7, [&] {
    EXPECT_TRUE(fake->sent_input.empty()) << fake->sent_input.size() << " inputs were sent";
  });
}

// Esc twice while a tool call waits: the call stops, the loop ends with the
// last reply text, and the reply's later calls never run.
TEST_F(WorkLoop, EscTwiceMidToolStopsTheCallAndTheLoop) {
  server.push(Script::stream(tools_reply(sse::text_block({"Waiting a bit."}) +
                                         sse::tool_use_block("w", "act", {R"({"action":"wait","ms":2000})"}) +
                                         look_call("l"))));
  int sleeps = 0;
  fake->on_sleep = [&](Duration) {
    if (++sleeps == 3) esc_twice();
  };
  const BrainOutcome got = run(hands.get());
  EXPECT_FALSE(got.finished);
  EXPECT_EQ(got.answer, "");  // the reply never ended, so it gave no text of its own
  EXPECT_EQ(got.steps, 1u);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(state().picture_counter, 0u) << "the look after the stopped wait ran";
}

}  // namespace
}  // namespace sorvel::testing

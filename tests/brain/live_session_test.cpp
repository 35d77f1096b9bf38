#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "addon_line.h"
#include "base64.h"
#include "brain/live/session.h"
#include "hands/tools.h"
#include "jpeg.h"
#include "live/control_fixture.h"
#include "support/scripted_addon.h"

namespace sorvel::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The live service as a script on the fake clock: it answers what the
// session sends and may hold messages back until a fake instant.
struct LiveScript {
  std::mutex lock;
  std::vector<json> sent;
  std::deque<std::pair<Instant, WebSocketEvent>> incoming;
  std::function<void(LiveScript&, const json&)> on_send;
  std::shared_ptr<FakePlatform> clock;
  bool closed = false;

  void reply(const json& message, Duration after = 0ms) {
    incoming.emplace_back(clock->now + after, WebSocketEvent{WebSocketEvent::Kind::Text, message.dump(), {}});
  }
  void reply_raw(WebSocketEvent event) { incoming.emplace_back(clock->now, std::move(event)); }
  std::vector<std::string> kinds() {
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& m : sent) out.push_back(m.begin().key());
    return out;
  }
};

class ScriptedLiveSocket final : public WebSocket {
 public:
  explicit ScriptedLiveSocket(std::shared_ptr<LiveScript> script) : script_(std::move(script)) {}
  WebSocketEvent next() override {
    std::lock_guard g(script_->lock);
    if (script_->incoming.empty() || script_->incoming.front().first > script_->clock->now) return {};
    WebSocketEvent event = std::move(script_->incoming.front().second);
    script_->incoming.pop_front();
    return event;
  }
  bool send_text(std::string text) override {
    std::lock_guard g(script_->lock);
    if (script_->closed) return false;
    json message = json::parse(text);
    script_->sent.push_back(message);
    if (script_->on_send) script_->on_send(*script_, message);
    return true;
  }
  bool flush() override { return true; }
  void close() override {
    std::lock_guard g(script_->lock);
    script_->closed = true;
  }

 private:
  std::shared_ptr<LiveScript> script_;
};

const json setup_complete = {{"setupComplete", json::object()}};
json transcript(std::string_view text) {
  return {{"serverContent", {{"outputTranscription", {{"text", text}}}}}};
}
const json turn_complete = {{"serverContent", {{"turnComplete", true}}}};
json tool_call(std::vector<json> calls) {
  return {{"toolCall", {{"functionCalls", calls}}}};
}

class LiveSession_ : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  Hands hands{shared, link, 1024};
  std::shared_ptr<LiveScript> script = std::make_shared<LiveScript>();
  std::uint64_t turn = 0;
  bool with_hands = true;

  void SetUp() override {
    script->clock = fake;
    fake->monitor_list =
        std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96}};
    fake->capture = flat_capture(1000, 800, 0x50);
    fake->front = WindowInfo{"100", "notepad", "Notes", ScreenRect{0, 0, 1000, 800}, false};
    turn = start();
  }

  LiveStart live_start() {
    LiveStart s{link, "wss://live.example.com" + std::string(live_path)};
    s.system_text = "You are Sorvel.";
    s.exchanges = {{"what time is it", "Ten."}};
    s.hands = with_hands ? &hands : nullptr;
    s.key = "AIza-test-key";
    s.control = &control;
    auto shared_script = script;
    s.connector =
        [shared_script](
            const WebSocketRequest&) -> std::expected<std::unique_ptr<WebSocket>, WebSocketFailure> {
      return std::make_unique<ScriptedLiveSocket>(shared_script);
    };
    return s;
  }

  // Answers the setup, then `on_turn` for the client turn and each tool response.
  void serve(std::function<void(LiveScript&, const json&)> on_turn) {
    script->on_send = [on_turn](LiveScript& s, const json& m) {
      if (m.contains("setup")) s.reply(setup_complete);
      if (m.contains("clientContent") || m.contains("toolResponse")) on_turn(s, m);
    };
  }

  BrainOutcome run(const std::string& text = "what is on my screen") {
    return open_live_session(live_start(), turn, text);
  }
  std::vector<json> sent_of(std::string_view kind) {
    std::lock_guard g(script->lock);
    std::vector<json> out;
    for (const auto& m : script->sent) {
      if (m.contains(kind)) out.push_back(m);
    }
    return out;
  }
};

TEST_F(LiveSession_, TheSetupWithHandsOffersThreeToolsWithoutAdditionalPropertiesAndTheNote) {
  const json setup = live_setup_message(live_start())["setup"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : setup.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"contextWindowCompression", "generationConfig", "model",
                                            "outputAudioTranscription", "systemInstruction", "tools"}));
  EXPECT_EQ(setup["generationConfig"], json({{"responseModalities", {"AUDIO"}}}));
  const auto& declarations = setup["tools"][0]["functionDeclarations"];
  ASSERT_EQ(declarations.size(), 3u);
  EXPECT_EQ(declarations[0]["name"], "look");
  EXPECT_EQ(declarations[2]["name"], "draw");
  for (const auto& d : declarations) {
    EXPECT_EQ(d["behavior"], "BLOCKING");
    EXPECT_EQ(d.dump().find("additionalProperties"), std::string::npos);
  }
  EXPECT_EQ(live_text::video_note.size(), 276u);
  EXPECT_EQ(setup["systemInstruction"]["parts"][0]["text"],
            "You are Sorvel." + std::string(live_text::video_note));

  with_hands = false;
  const json bare = live_setup_message(live_start())["setup"];
  EXPECT_FALSE(bare.contains("tools"));
  EXPECT_EQ(bare["systemInstruction"]["parts"][0]["text"], "You are Sorvel.");
}

TEST(LiveSchema, AdditionalPropertiesGoAtEveryDepthAndNothingElse) {
  const json schema = json::parse(R"({"type":"object","additionalProperties":false,"properties":{
    "steps":{"type":"array","items":{"type":"object","additionalProperties":false,
      "properties":{"additionalProperties":{"type":"string"}}}},
    "list":[{"additionalProperties":true,"x":1}]}})");
  const json expected = json::parse(R"({"type":"object","properties":{
    "steps":{"type":"array","items":{"type":"object","properties":{}}},
    "list":[{"x":1}]}})");
  EXPECT_EQ(without_additional_properties(schema), expected);
}

TEST(LiveMessages, EventsComeInTheirOrder) {
  struct Row {
    std::string message;
    std::vector<LiveEvent> events;
  };
  const std::vector<Row> rows = {
      {R"({"setupComplete":{},"serverContent":{"turnComplete":true}})",
       {LiveSetupComplete{}, LiveTurnComplete{}}},
      {R"({"serverContent":{"outputTranscription":{"text":"Hi"},"modelTurn":{"parts":[
          {"text":"secret","thought":true},{"text":"there"},"x",{"text":""}]},"turnComplete":true}})",
       {LiveText{"Hi"}, LiveText{"there"}, LiveTurnComplete{}}},
      {R"({"toolCall":{"functionCalls":[{"id":"1","name":"look","args":{}},7]}})",
       {LiveToolCall{{FunctionCall{"1", "look", json::object()}, FunctionCall{"", "", nullptr}}}}},
      {R"({"toolCall":{"functionCalls":[]},"serverContent":{"turnComplete":"yes","outputTranscription":{"text":5}}})",
       {}},
      {R"({"usageMetadata":{},"serverContent":{"inputTranscription":{"text":"heard"}}})", {}},
  };
  for (const auto& row : rows) {
    auto events = read_live_message(row.message);
    ASSERT_TRUE(events) << row.message;
    EXPECT_EQ(*events, row.events) << row.message;
  }
  for (std::string bad : {std::string("not json"), std::string("{\"a\":\"\xff\"}"), std::string(200, '[')}) {
    auto events = read_live_message(bad);
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), live_text::not_understood);
  }
}

TEST_F(LiveSession_, AnAnswerWithHandsSendsAPictureFirstThenTheTurnAndSaysTheTranscript) {
  serve([](LiveScript& s, const json&) {
    s.reply(transcript("It is "));
    s.reply(transcript("notepad. "));
    s.reply(turn_complete);
  });
  const BrainOutcome outcome = run();
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "It is notepad.");
  EXPECT_EQ(outcome.steps, 1u);
  const auto kinds = script->kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "setup");
  EXPECT_EQ(kinds[1], "realtimeInput");
  EXPECT_EQ(kinds[2], "clientContent");
  const json turns = sent_of("clientContent")[0]["clientContent"]["turns"];
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0], json({{"role", "user"}, {"parts", {{{"text", "what time is it"}}}}}));
  EXPECT_EQ(turns[1]["role"], "model");
  EXPECT_TRUE(turns[2]["parts"][0]["text"].get<std::string>().starts_with("what is on my screen"));
  const json video = sent_of("realtimeInput")[0]["realtimeInput"]["video"];
  EXPECT_EQ(video["mimeType"], "image/jpeg");
  EXPECT_EQ(video["data"].get<std::string>().size() % 4, 0u);
  EXPECT_TRUE(script->closed);
  EXPECT_EQ(view->with([](const LiveViewFields& f) { return f.answer; }), std::nullopt);
}

TEST_F(LiveSession_, WithoutHandsNoPictureGoesAndEveryCallIsRefused) {
  with_hands = false;
  serve([](LiveScript& s, const json& m) {
    if (m.contains("clientContent")) {
      s.reply(tool_call({{{"id", "a"}, {"name", "look"}, {"args", json::object()}},
                         {{"id", "b"}, {"name", "act"}, {"args", json::object()}}}));
    } else {
      s.reply(transcript("I can only talk."));
      s.reply(turn_complete);
    }
  });
  const BrainOutcome outcome = run();
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "I can only talk.");
  EXPECT_EQ(outcome.steps, 2u);
  EXPECT_TRUE(sent_of("realtimeInput").empty());
  const json responses = sent_of("toolResponse")[0]["toolResponse"]["functionResponses"];
  EXPECT_EQ(responses, json::parse(R"([
    {"id":"a","name":"look","response":{"error":"Not done. You can only answer."}},
    {"id":"b","name":"act","response":{"error":"Not done, because something before it failed."}}])"));
}

TEST_F(LiveSession_, ToolCallsRunThroughTheHandsAndActGetsTheNewestPicture) {
  serve([](LiveScript& s, const json& m) {
    const auto responses =
        std::count_if(s.sent.begin(), s.sent.end(), [](const json& j) { return j.contains("toolResponse"); });
    if (m.contains("clientContent")) {
      s.reply(transcript("Looking."));
      s.reply(tool_call({{{"id", "1"}, {"name", "look"}, {"args", json::object()}}}));
    } else if (responses == 1) {
      s.reply(tool_call({{{"id", "2"},
                          {"name", "act"},
                          {"args",
                           {{"picture", 77},
                            {"action", "scroll"},
                            {"x", 0.5},
                            {"y", 0.5},
                            {"steps", -3},
                            {"reason", "read on"}}}},
                         {{"id", "3"}, {"name", "look"}, {"args", json::object()}}}));
    } else {
      s.reply(turn_complete);
    }
  });
  const BrainOutcome outcome = run();
  const auto responses = sent_of("toolResponse");
  ASSERT_EQ(responses.size(), 2u);
  const json first = responses[0]["toolResponse"]["functionResponses"][0];
  EXPECT_EQ(first["id"], "1");
  EXPECT_TRUE(first["response"].contains("output")) << first;
  // Picture 77 was never taken: the act fails on its own number and the
  // call after it is not run.
  const json second = responses[1]["toolResponse"]["functionResponses"];
  EXPECT_TRUE(second[0]["response"].contains("error")) << second;
  EXPECT_EQ(second[1]["response"]["error"], live_text::after_failure);
  // A picture after each tool response.
  EXPECT_GE(sent_of("realtimeInput").size(), 3u);
  // The grace ran out with nothing said after the tools: the answer is what
  // came before them.
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "Looking.");
  EXPECT_EQ(outcome.steps, 3u);
}

TEST_F(LiveSession_, AnActWithoutAPictureGetsTheNewestNumberAndOneWithItsOwnKeepsIt) {
  const json scroll = {{"action", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"steps", -3}, {"reason", "r"}};
  json own = scroll;
  own["picture"] = 77;
  json null_picture = scroll;
  null_picture["picture"] = nullptr;
  serve([&](LiveScript& s, const json& m) {
    const std::size_t responses =
        std::count_if(s.sent.begin(), s.sent.end(), [](const json& j) { return j.contains("toolResponse"); });
    if (m.contains("clientContent")) {
      s.reply(tool_call({{{"id", "own"}, {"name", "act"}, {"args", own}}}));
    } else if (responses == 1) {
      s.reply(tool_call({{{"id", "none"}, {"name", "act"}, {"args", scroll}}}));
    } else if (responses == 2) {
      s.reply(tool_call({{{"id", "null"}, {"name", "act"}, {"args", null_picture}}}));
    } else {
      s.reply(turn_complete);
    }
  });
  (void)run();
  const auto sent = sent_of("toolResponse");
  ASSERT_EQ(sent.size(), 3u);
  const json kept = sent[0]["toolResponse"]["functionResponses"][0]["response"];
  const json filled = sent[1]["toolResponse"]["functionResponses"][0]["response"];
  const json filled_null = sent[2]["toolResponse"]["functionResponses"][0]["response"];
  // Picture 77 was never taken, so only the call that kept it fails on it.
  ASSERT_TRUE(kept.contains("error")) << kept;
  EXPECT_TRUE(filled.contains("output")) << filled;
  EXPECT_TRUE(filled_null.contains("output")) << filled_null;
}

TEST_F(LiveSession_, TheGraceAfterToolsEndsAtFiveSecondsUnlessTextComes) {
  serve([](LiveScript& s, const json& m) {
    if (m.contains("clientContent")) {
      s.reply(transcript("Before."));
      s.reply(tool_call({{{"id", "1"}, {"name", "look"}, {"args", json::object()}}}));
    } else {
      s.reply(turn_complete);
      s.reply(transcript("After."), 3s);
      s.reply(turn_complete, 3s);
    }
  });
  const BrainOutcome outcome = run();
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "After.");
}

TEST_F(LiveSession_, TheTurnCompleteBeforeAnythingFinishesAtOnceWithNoAnswer) {
  serve([](LiveScript& s, const json&) { s.reply(turn_complete); });
  const BrainOutcome outcome = run();
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "");
}

TEST_F(LiveSession_, TheFortiethToolCallMessageEndsTheTurnUnrun) {
  serve([](LiveScript& s, const json&) {
    s.reply(tool_call({{{"id", "x"}, {"name", "look"}, {"args", json::object()}}}));
  });
  const BrainOutcome outcome = run();
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(outcome.steps, 41u);
  EXPECT_EQ(sent_of("toolResponse").size(), 39u);
  EXPECT_EQ(answer(), live_text::too_many_steps);
}

TEST_F(LiveSession_, PicturesDoNotCountAsActivity) {
  serve([](LiveScript&, const json&) {});
  const Instant began = fake->now;
  const BrainOutcome outcome = run();
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(answer(), live_text::too_long);
  EXPECT_GE(fake->now - began, 60s);
  EXPECT_GE(sent_of("realtimeInput").size(), 55u);
}

TEST_F(LiveSession_, FailuresBeforeTheTurnAreOneSentenceShown) {
  struct Row {
    std::string name;
    std::function<void(LiveScript&)> setup;
    std::string sentence;
  };
  const std::vector<Row> rows = {
      {"no setup complete", [](LiveScript&) {}, std::string(live_text::no_setup)},
      {"not json",
       [](LiveScript& s) {
         s.on_send = [](LiveScript& l, const json&) {
           l.reply_raw({WebSocketEvent::Kind::Text, "nope", {}});
         };
       },
       std::string(live_text::not_understood)},
      {"closed with the key",
       [](LiveScript& s) {
         s.on_send = [](LiveScript& l, const json&) {
           l.reply_raw({WebSocketEvent::Kind::Closed, "key AIza-test-key refused", 1008});
         };
       },
       "Gemini Live closed the connection (1008): key (key) refused"},
  };
  for (const auto& row : rows) {
    script = std::make_shared<LiveScript>();
    script->clock = fake;
    row.setup(*script);
    turn = start();
    const BrainOutcome outcome = run();
    EXPECT_FALSE(outcome.finished) << row.name;
    EXPECT_EQ(answer(), row.sentence) << row.name;
    EXPECT_EQ(phase(), ControlPhase::Ready) << row.name;
  }
}

TEST_F(LiveSession_, AStopWhileConnectingEndsQuietly) {
  // The connect thread outlives the request, so what it waits on is shared.
  auto release = std::make_shared<std::atomic<bool>>(false);
  LiveStart s = live_start();
  s.connector =
      [release](const WebSocketRequest&) -> std::expected<std::unique_ptr<WebSocket>, WebSocketFailure> {
    while (!*release) std::this_thread::sleep_for(1ms);
    return std::unexpected(WebSocketFailure{});
  };
  std::thread person([this] {
    std::this_thread::sleep_for(100ms);
    control.live_stop_all();
  });
  const BrainOutcome outcome = open_live_session(s, turn, "hello");
  person.join();
  *release = true;
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(answer(), std::nullopt);
}

TEST_F(LiveSession_, InBackgroundTheVideoShowsThePageOnceTheWorkHasBegun) {
  // A Background turn: its hands hold the add-on's line.
  ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
  hands.addon_link = std::make_shared<AddonLink>(shared);
  hands.page_pictures = std::make_shared<PagePictures>();
  ScriptedAddon addon(*hands.addon_link);
  addon.connect();
  const std::string page_jpeg = "\xFF\xD8\xFF\xE0 the page as Chrome made it";
  addon.answer("begin", json{{"ok", json::object()}});
  addon.answer("scroll", json{{"ok", json::object()}});
  addon.answer("see", json{{"ok",
                            {{"url", "https://news.example/"},
                             {"title", "News"},
                             {"width", 1000},
                             {"height", 500},
                             {"picture", base64_encode(page_jpeg)}}}});
  fake->on_sleep = [&](Duration now) {
    view->with([&](LiveViewFields& f) { f.heartbeat = now; });
    addon.settle();
  };
  serve([](LiveScript& s, const json& m) {
    const auto responses =
        std::count_if(s.sent.begin(), s.sent.end(), [](const json& j) { return j.contains("toolResponse"); });
    if (m.contains("clientContent"))
      s.reply(tool_call({{{"id", "1"}, {"name", "look"}, {"args", json::object()}}}));
    else if (responses == 1)
      s.reply(tool_call(
          {{{"id", "2"},
            {"name", "act"},
            {"args", {{"action", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"steps", -3}, {"reason", "r"}}}}}));
    else
      s.reply(turn_complete);
  });
  const BrainOutcome outcome = run("read the news");
  fake->on_sleep = nullptr;
  EXPECT_TRUE(outcome.finished);

  std::vector<std::string> frames;
  for (const json& m : sent_of("realtimeInput"))
    frames.push_back(base64_decode(m["realtimeInput"]["video"]["data"].get<std::string>()).value_or(""));
  // A frame after each tool response, and more while the turn waits.
  ASSERT_GE(frames.size(), 3u);
  // Before "begin" there is no page to show, and the video alone must not
  // start Chrome: the grey placeholder goes.
  const auto placeholder = encode_screenshot_jpeg(live_placeholder_capture(), 1024);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(frames[0], std::string(placeholder->begin(), placeholder->end()));
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], page_jpeg) << i;
  // The frame is a picture like any other: the act without a number is
  // decided on the page picture the video showed.
  const auto responses = sent_of("toolResponse");
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_TRUE(responses[1]["toolResponse"]["functionResponses"][0]["response"].contains("output"))
      << responses[1];
  std::vector<std::string> words = addon.words();
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
            (std::vector<std::string>{"begin", "see", "see", "scroll"}));
  for (const std::string& line : addon.lines()) {
    const json r = json::parse(line);
    if (r.value("do", "") != "see") continue;
    EXPECT_EQ(r["longest"], 1024) << line;
  }
}

}  // namespace
}  // namespace sorvel::testing

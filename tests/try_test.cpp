#include "try.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_run/watchdog.h"
#include "live/control_fixture.h"
#include "support/captured_console.h"
#include "support/host_env.h"
#include "unicode.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const MonitorInfo screen{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96};
const WindowInfo notepad{"100", "Notepad", "Untitled - Notepad", ScreenRect{100, 100, 600, 400}, false};
const WindowInfo other{"200", "explorer", "Files", ScreenRect{0, 0, 1000, 800}, false};

TakenPicture picture_with(std::optional<WindowInfo> front, MonitorInfo monitor = screen) {
  TakenPicture p;
  p.record.monitor = monitor;
  p.record.front = std::move(front);
  return p;
}

TEST(TryTexts, SampleAndPoints) {
  EXPECT_EQ(try_hello_text.size(), 40u);
  EXPECT_EQ(count_code_points(try_hello_text), 27u);
  EXPECT_EQ(count_code_points(long_sample_text(20)), 540u);
  EXPECT_TRUE(long_sample_text(2).ends_with(std::string(try_hello_text) + std::string(try_hello_text)));

  struct Case {
    TakenPicture picture;
    float fx, fy;
    ScreenPoint at;
  } cases[] = {
      {picture_with(notepad), 0.5f, 0.5f, {0.4f, 0.375f}},
      {picture_with(notepad), 0.2f, 0.4f, {0.22f, 0.325f}},
      {picture_with(std::nullopt), 0.5f, 0.5f, {0.5f, 0.5f}},
      // A window partly off its monitor still gives points on it.
      {picture_with(WindowInfo{"1", "notepad", "", ScreenRect{-500, 700, 400, 400}}), 0.1f, 0.9f, {0, 1}},
      {picture_with(notepad, MonitorInfo{"2", ScreenRect{1000, 0, 1000, 800}, 96}), 0.5f, 0.5f, {0, 0.375f}},
      {picture_with(notepad), std::nanf(""), 0.5f, {0, 0.375f}},
  };
  for (const Case& c : cases) {
    const ScreenPoint p = point_in_front_window(c.picture, c.fx, c.fy);
    EXPECT_FLOAT_EQ(p.x, c.at.x);
    EXPECT_FLOAT_EQ(p.y, c.at.y);
  }
}

TEST(TryTexts, DebugQuoting) {
  EXPECT_EQ(debug_quoted("Untitled - Notepad"), "\"Untitled - Notepad\"");
  EXPECT_EQ(debug_quoted("a\"b\\c\nd\te\x01"
                         "\u09AC"),
            "\"a\\\"b\\\\c\\nd\\te\\u{1}\u09AC\"");
}

TEST_F(ControlFixture, EndWordsFollowThePhase) {
  const std::uint64_t turn = start();
  EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::Sentence, "It broke."}, control, turn), "It broke.");
  EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::None, {}}, control, turn), "That task ended.");
  hand(InputEvent::key(), at_ms(1));
  EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::None, {}}, control, turn),
            "Paused: you took over. I let go of everything.");
  control.live_stop_all();
  EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::None, {}}, control, turn),
            "Stopped. I let go of everything.");
}

// A turn ended from outside with a reason on the screen: the console line is
// that reason, for that turn only.
TEST_F(ControlFixture, EndWordsOfATurnEndedWithAReasonAreThatReason) {
  struct Case {
    const char* what;
    std::function<void(ControlRig&, std::uint64_t)> end;
    std::string words;
  } cases[] = {
      {"the window stopped answering",
       [](ControlRig& r, std::uint64_t) {
         r.view->with([](LiveViewFields& f) { f.heartbeat.reset(); });
         ASSERT_TRUE(watchdog_look(r.control, r.link));
       },
       "My window stopped answering, so I stopped."},
      {"the hands ended it with a sentence",
       [](ControlRig& r, std::uint64_t turn) { r.control.live_finish_turn_and_say(turn, "Chrome is gone."); },
       "Chrome is gone."},
      {"the add-on went away",
       [](ControlRig& r, std::uint64_t turn) {
         r.control.live_mark_turn(turn);
         r.browser(turn, BrowserEvent::Lost);
       },
       "My Chrome add-on went away, so I stopped."},
      {"the person stopped it", [](ControlRig& r, std::uint64_t) { r.control.live_stop_all(); },
       "Stopped. I let go of everything."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlRig rig;
    const std::uint64_t turn = rig.start();
    c.end(rig, turn);
    EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::None, {}}, rig.control, turn), c.words);
    EXPECT_EQ(rig.answer().value_or(c.words), c.words);
    // The next turn's end says its own words.
    const std::uint64_t next = rig.start();
    rig.hand(InputEvent::key(), at_ms(1));
    EXPECT_EQ(scenario_end_words({ScenarioOutcome::Kind::None, {}}, rig.control, next),
              "Paused: you took over. I let go of everything.");
  }
}

TEST_F(ControlFixture, TheSettleWaitOutlastsTheLastPressButNotAHeldKey) {
  struct Case {
    const char* what;
    std::optional<Duration> press_at;  // from the start of the wait
    bool key_held;
    bool stop;
    bool settled;
    Duration took;
  } cases[] = {
      {"quiet", std::nullopt, false, false, true, 300ms},
      {"press meanwhile", 100ms, false, false, true, 400ms},
      {"key held", std::nullopt, true, false, true, 2500ms},
      {"stopped", std::nullopt, false, true, false, 50ms},
  };
  for (const Case& c : cases) {
    fake->now = Duration(0);
    const std::uint64_t turn = start();
    fake->key_down = c.key_held;
    const Instant begun = fake->now;
    bool pressed = false;
    fake->on_sleep = [&](Duration now) {
      if (c.press_at && !pressed && now - begun >= *c.press_at) {
        pressed = true;
        hand(InputEvent::key(), now);
      }
      if (c.stop && now - begun >= 50ms) control.live_stop_all();
    };
    EXPECT_EQ(settle_before_steps(control, turn), c.settled) << c.what;
    EXPECT_GE(fake->now - begun, c.took) << c.what;
    EXPECT_LT(fake->now - begun, c.took + 20ms) << c.what;
    fake->on_sleep = nullptr;
    if (!c.settled) continue;
    // The press during the wait did not pause; one after it does.
    EXPECT_EQ(phase(), ControlPhase::Working) << c.what;
    hand(InputEvent::key(), fake->now);
    EXPECT_EQ(phase(), ControlPhase::Paused) << c.what;
    control.live_stop_all();
  }
}

class TryNotepad : public ControlFixture {
 public:
  std::vector<InputAction> sent;
  CapturedConsole console;
  bool confirm_asked = false;

  void SetUp() override {
    fake->monitor_list = std::vector<MonitorInfo>{screen};
    fake->capture = flat_capture(100, 80, 0x40);
    fake->front = notepad;
    fake->open_app_result = done();
    fake->input_rule = [this](const InputAction& a) {
      sent.push_back(a);
      return done();
    };
    fake->on_sleep = [this](Duration) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      if (confirm_asked && phase() == ControlPhase::Confirming)
        control.change([](ControlChange& c) { c.confirm(); });
    };
    view->with([](LiveViewFields& f) { f.heartbeat = Instant(0s); });
  }
  void run(const std::string& word) {
    try_in_notepad(word, std::shared_ptr<ControlState>(&control, [](ControlState*) {}), &console);
  }
  std::u32string typed() const {
    std::u32string out;
    for (const InputAction& a : sent)
      if (a.kind == InputAction::Kind::TypeChar) out.push_back(a.character);
    return out;
  }
  std::size_t count(InputAction::Kind kind) const {
    return std::count_if(sent.begin(), sent.end(), [&](const InputAction& a) { return a.kind == kind; });
  }
};

TEST_F(TryNotepad, TypesTheSampleIntoTheNotepadItOpens) {
  run("notepad");
  EXPECT_EQ(console.out_text, "Done.\nClick the X on Sorvel to close.\n");
  EXPECT_EQ(typed(), utf8_to_u32(try_hello_text));
  ASSERT_EQ(fake->opened_targets.size(), 1u);
  EXPECT_EQ(fake->opened_targets[0].text, "notepad");
  EXPECT_EQ(count(InputAction::Kind::ButtonDown), 1u);
  EXPECT_EQ(phase(), ControlPhase::Ready);
}

TEST_F(TryNotepad, EachWordTypesItsOwnText) {
  run("long");
  EXPECT_EQ(typed(), utf8_to_u32(long_sample_text(20)));
  sent.clear();
  run("drag");
  EXPECT_EQ(typed(), utf8_to_u32(long_sample_text(5)));
  // One click into the editor, then 20 drags, the first from A to B and the
  // last back from B to A.
  EXPECT_EQ(count(InputAction::Kind::ButtonDown), 21u);
  std::vector<std::pair<std::int32_t, std::int32_t>> downs, ups;
  std::pair<std::int32_t, std::int32_t> at{0, 0};
  for (const InputAction& a : sent) {
    if (a.kind == InputAction::Kind::MoveTo) at = {a.x, a.y};
    if (a.kind == InputAction::Kind::ButtonDown) downs.push_back(at);
    if (a.kind == InputAction::Kind::ButtonUp) ups.push_back(at);
  }
  ASSERT_EQ(downs.size(), 21u);
  auto near = [](std::pair<std::int32_t, std::int32_t> p, std::int32_t x, std::int32_t y) {
    return std::abs(p.first - x) <= 1 && std::abs(p.second - y) <= 1;
  };
  EXPECT_TRUE(near(downs[1], 220, 260)) << downs[1].first << "," << downs[1].second;
  EXPECT_TRUE(near(ups[1], 580, 340)) << ups[1].first << "," << ups[1].second;
  EXPECT_TRUE(near(downs[2], 580, 340));
  EXPECT_TRUE(near(ups[20], 220, 260));
  EXPECT_EQ(console.out_text,
            "Done.\nClick the X on Sorvel to close.\nDone.\nClick the X on Sorvel to close.\n");
}

TEST_F(TryNotepad, TheRiskyWordWaitsForConfirm) {
  run("ask");
  EXPECT_TRUE(typed().empty());
  EXPECT_EQ(console.out_text,
            "Paused: you took over. I let go of everything.\nClick the X on Sorvel to close.\n");
  console.out_text.clear();
  confirm_asked = true;
  run("ask");
  EXPECT_EQ(typed(), utf8_to_u32(try_ask_text));
  EXPECT_EQ(console.out_text, "Done.\nClick the X on Sorvel to close.\n");
}

// The first Esc of two pauses the turn at once; the words wait for a second
// one, which is already on its way when the scenario sees the pause.
TEST_F(TryNotepad, EscOncePausesAndEscTwiceStops) {
  struct Case {
    int presses;
    std::string line;
  } cases[] = {
      {1, "Paused: you took over. I let go of everything.\n"},
      {2, "Stopped. I let go of everything.\n"},
  };
  for (const Case& c : cases) {
    sent.clear();
    console.out_text.clear();
    int pressed = 0;
    Instant first{};
    fake->on_sleep = [&](Duration) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      if (typed().empty() || pressed == c.presses) return;
      if (pressed == 0) {
        first = fake->now;
        hand(InputEvent::esc_down(), first);
        hand(InputEvent::esc_up(), first);
        pressed = 1;
      } else if (phase() == ControlPhase::Paused) {
        hand(InputEvent::esc_down(), first + 200ms);
        pressed = 2;
      }
    };
    run("long");
    EXPECT_EQ(console.out_text, c.line + "Click the X on Sorvel to close.\n") << c.presses;
    EXPECT_FALSE(typed().empty());
    EXPECT_LT(typed().size(), 540u);
    fake->on_sleep = nullptr;
    control.live_stop_all();
  }
}

// The person's pointer pauses the typing as a key does; a hand resting on the
// mouse does not.
TEST_F(TryNotepad, ThePersonsMoveWhileTypingPauses) {
  struct Case {
    std::int32_t dx, dy;
    std::string line;
  } cases[] = {
      {40, 0, "Paused: you took over. I let go of everything.\n"},
      {0, -9, "Paused: you took over. I let go of everything.\n"},
      {3, 3, "Done.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx * 100 + c.dy);
    sent.clear();
    console.out_text.clear();
    bool moved = false;
    fake->on_sleep = [&](Duration) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      if (typed().size() < 10 || moved) return;
      moved = true;
      hand(InputEvent::move(c.dx, c.dy), fake->now);
    };
    run("long");
    EXPECT_EQ(console.out_text, c.line + "Click the X on Sorvel to close.\n");
    if (c.line == "Done.\n")
      EXPECT_EQ(typed().size(), 540u);
    else
      EXPECT_LT(typed().size(), 540u);
    fake->on_sleep = nullptr;
    control.live_stop_all();
  }
}

// Stopped from outside while typing, the console gives the reason the
// screen shows, not only that it stopped.
TEST_F(TryNotepad, AStopFromOutsideIsToldWithItsReason) {
  fake->on_sleep = [&](Duration) {
    if (typed().size() < 5) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      return;
    }
    view->with([](LiveViewFields& f) { f.heartbeat.reset(); });
    (void)watchdog_look(control, link);
  };
  run("drag");
  EXPECT_EQ(console.out_text,
            "My window stopped answering, so I stopped.\nClick the X on Sorvel to close.\n");
  EXPECT_EQ(answer(), "My window stopped answering, so I stopped.");
  EXPECT_LT(typed().size(), 135u);
}

TEST_F(TryNotepad, ANotepadThatNeverComesUpStopsAtTheNextStep) {
  fake->front = other;
  run("notepad");
  EXPECT_EQ(console.out_text,
            "Notepad is not in front, so I did nothing.\nClick the X on Sorvel to close.\n");
  EXPECT_EQ(answer(), "Notepad is not in front, so I did nothing.");
  EXPECT_TRUE(sent.empty());
  // About five seconds of looking.
  EXPECT_GE(fake->now, Instant(5s));
}

TEST_F(TryNotepad, ARefusedStartIsSaidOnceOnStandardError) {
  fake->caps = {true, false, true, true};
  run("notepad");
  EXPECT_EQ(console.err_text, "Sorvel cannot control this computer yet.\n");
  EXPECT_EQ(console.out_text, "");
  EXPECT_EQ(answer(), "Sorvel cannot control this computer yet.");
}

TEST_F(ControlFixture, TheEchoRepeatsAndRefusesWithTheRightWords) {
  CapturedConsole console;
  auto shared = std::shared_ptr<ControlState>(&control, [](ControlState*) {});
  {
    auto [tx, rx] = make_channel<Request>();
    ASSERT_TRUE(tx.send(Request::typed("hello there")));
    tx.reset();
    try_voice_echo(std::move(rx), shared, &console);
  }
  EXPECT_EQ(console.out_text, "I heard: hello there\n");
  EXPECT_EQ(view->with([](const LiveViewFields& f) { return f.shown_text; }), "You said: hello there");
  EXPECT_EQ(phase(), ControlPhase::Ready);

  // A key Sorvel cannot let go of.
  fake->send_input_result = fail("refused");
  control.change([](ControlChange& c) {
    c.fields.held_inputs.emplace_back(Key::of(Key::Kind::Shift));
    c.fields.keys_stuck = true;
  });
  {
    auto [tx, rx] = make_channel<Request>();
    ASSERT_TRUE(tx.send(Request::typed("again")));
    tx.reset();
    try_voice_echo(std::move(rx), shared, &console);
  }
  EXPECT_EQ(answer(), "A key or button is still stuck.");
  fake->send_input_result = done();
  control.change([](ControlChange& c) {
    c.fields.held_inputs.clear();
    c.fields.keys_stuck = false;
  });
  fake->watch_alive = false;
  {
    auto [tx, rx] = make_channel<Request>();
    ASSERT_TRUE(tx.send(Request::typed("once more")));
    tx.reset();
    try_voice_echo(std::move(rx), shared, &console);
  }
  EXPECT_EQ(answer(), "I cannot see your mouse and keyboard, so I stopped.");
}

TEST(TryScreenText, PrintsTheFrontWindowsNamedThings) {
  FakePlatform platform;
  CapturedConsole console;
  EXPECT_EQ(try_screen_text(platform, console), fail("No window is in front."));
  EXPECT_EQ(console.out_text,
            "Click the window to read. Reading in 3...\nClick the window to read. Reading in 2...\n"
            "Click the window to read. Reading in 1...\n");
  EXPECT_EQ(platform.now, Instant(3s));

  platform.front = notepad;
  platform.window_controls = std::vector<UiElement>{
      {"button", "  Save\n\tas  ", ScreenRect{10, 20, 31, 11}, {}, {}},
      {"button", "", ScreenRect{0, 0, 10, 10}, {}, {}},
      {"field", "", ScreenRect{100, 200, 300, 400}, {}, {}},
      {"text", std::string(200, 'x'), ScreenRect{-10, -20, 5, 5}, {}, {}},
  };
  console.out_text.clear();
  EXPECT_TRUE(try_screen_text(platform, console));
  const std::string countdown = console.out_text.substr(0, console.out_text.find("Notepad,"));
  EXPECT_EQ(console.out_text.substr(countdown.size()),
            "Notepad, title \"Untitled - Notepad\"\n"
            "button        25,25    Save as\n"
            "field        250,400   \n"
            "text          -8,-18   " +
                std::string(80, 'x') +
                "\n"
                "3 named of 4 things, read in 0 ms.\n");

  platform.window_controls = std::vector<UiElement>{};
  console.out_text.clear();
  EXPECT_TRUE(try_screen_text(platform, console));
  EXPECT_TRUE(
      console.out_text.ends_with("title \"Untitled - Notepad\"\n0 named of 0 things, read in 0 ms.\n"));
  platform.window_controls.reset();
  console.out_text.clear();
  EXPECT_TRUE(try_screen_text(platform, console));
  EXPECT_TRUE(console.out_text.ends_with("\nWindows did not answer within the time limit (0 ms).\n"));
}

TEST(TryVoiceOpening, SaysNothingIsSentOnlyWhenTrue) {
  struct Case {
    std::optional<std::string> hearing, sarvam_key, private_mode;
    bool sent;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, "sk_sarvam_1234", std::nullopt, true},
      {"sarvam", std::nullopt, std::nullopt, true},
      {"sarvam", "sk_sarvam_1234", "on", false},
  };
  for (const Case& c : cases) {
    HostEnv hearing("SORVEL_HEARING", c.hearing);
    HostEnv key("SARVAM_API_KEY", c.sarvam_key);
    HostEnv private_mode("SORVEL_PRIVATE", c.private_mode);
    FakePlatform platform;
    EXPECT_EQ(try_voice_opening(platform),
              c.sent ? "I repeat what I hear. Nothing goes to a brain, but Sarvam may hear or speak it."
                     : "I repeat what I hear. Nothing is sent anywhere.");
  }
}

}  // namespace
}  // namespace sorvel::testing

#include "instant/runner.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_run/records.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const MonitorInfo screen_one{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96};
const WindowInfo notes_window{"100", "notepad", "Notes", ScreenRect{100, 100, 400, 200}, false};
// Sorvel's own window in front, with the person's notepad behind it.
const WindowInfo own_window{"9", "sorvel", "Sorvel", ScreenRect{0, 0, 300, 100}, false};

// The runner over the real hands on the fake computer, in one working turn.
class PlanRunner : public ControlFixture {
 public:
  std::shared_ptr<InstantState> instant = std::make_shared<InstantState>();
  std::uint64_t turn = 0;

  void SetUp() override {
    // The fixture owns the ControlState; the state only borrows it.
    instant->control = std::shared_ptr<ControlState>(std::shared_ptr<void>(), &control);
    instant->platform = fake;
    instant->start_apps = std::make_shared<StartAppsSlot>();
    instant->timer_store = std::make_shared<TimerStore>(fake);
    fake->monitor_list = std::vector<MonitorInfo>{screen_one};
    fake->capture = flat_capture(100, 80, 0x40);
    fake->front = notes_window;
    fake->window_action_result = true;
    fake->open_app_result = done();
    fake->on_sleep = [this](Duration) { view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; }); };
    view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
    turn = start();
  }

  HandsResult<std::string> run(const InstantPlan& plan) { return run_instant_plan(*instant, turn, plan); }
  std::optional<Instant> acted_at() { return last_instant_time(*instant); }

  std::vector<InputAction> sent(InputAction::Kind kind) const {
    std::vector<InputAction> out;
    for (const InputAction& a : fake->sent_input)
      if (a.kind == kind) out.push_back(a);
    return out;
  }
  void sorvel_in_front() {
    fake->front = own_window;
    fake->own_window_ids = {"9"};
    fake->open_windows = {OpenWindow{"100", "Notes", "notepad", false, true}};
  }
};

using WindowActions = std::vector<std::pair<WindowAction, std::string>>;

TEST_F(PlanRunner, EachActingKindRepliesAndActs) {
  const OpenTarget notepad{OpenTarget::Kind::App, "notepad"};
  struct Case {
    InstantPlan plan;
    std::string reply;
    WindowActions windows;
    std::vector<OpenTarget> opened;
    std::function<void(PlanRunner&)> check;
  };
  const Case cases[] = {
      {instant_plan::Scroll{3},
       "Scrolled up.",
       {},
       {},
       [](PlanRunner& r) { EXPECT_EQ(r.sent(InputAction::Kind::Wheel).size(), 3u); }},
      {instant_plan::Scroll{-2},
       "Scrolled down.",
       {},
       {},
       [](PlanRunner& r) {
         const auto wheels = r.sent(InputAction::Kind::Wheel);
         ASSERT_FALSE(wheels.empty());
         EXPECT_LT(wheels[0].notches, 0);
       }},
      {instant_plan::Keys{"ctrl+s"},
       "Pressed ctrl+s.",
       {},
       {},
       [](PlanRunner& r) {
         EXPECT_EQ(r.sent(InputAction::Kind::PressKey).size(), 2u);
         EXPECT_EQ(r.sent(InputAction::Kind::ReleaseKey).size(), 2u);
       }},
      {instant_plan::Type{"hi"},
       "Typed it.",
       {},
       {},
       [](PlanRunner& r) {
         EXPECT_EQ(r.sent(InputAction::Kind::TypeChar),
                   (std::vector<InputAction>{InputAction::type_char(U'h'), InputAction::type_char(U'i')}));
       }},
      {instant_plan::Window{WindowAction::Show, false, "100", "Notepad"},
       "Switched to Notepad.",
       {{WindowAction::Show, "100"}},
       {},
       {}},
      {instant_plan::Window{WindowAction::Show, true, "100", "Notepad"},
       "Notepad is already open.",
       {{WindowAction::Show, "100"}},
       {},
       {}},
      {instant_plan::Window{WindowAction::Minimize, false, "100", "Notepad"},
       "Minimized Notepad.",
       {{WindowAction::Minimize, "100"}},
       {},
       {}},
      {instant_plan::Window{WindowAction::Maximize, false, "100", "Notepad"},
       "Maximized Notepad.",
       {{WindowAction::Maximize, "100"}},
       {},
       {}},
      {instant_plan::Window{WindowAction::Close, false, "100", "Notepad"},
       "Closed Notepad.",
       {{WindowAction::Close, "100"}},
       {},
       {}},
      {instant_plan::CloseApp{{"100", "101"}, "Notepad"},
       "Closed Notepad.",
       {{WindowAction::Close, "100"}, {WindowAction::Close, "101"}},
       {},
       {}},
      {instant_plan::Open{"Notepad", notepad}, "Opened Notepad.", {}, {notepad}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    fake->sent_input.clear();
    fake->window_actions.clear();
    fake->opened_targets.clear();
    control.live_finish_turn(turn);
    turn = start();
    const Instant began = fake->now;
    HandsResult<std::string> ran = run(c.plan);
    ASSERT_TRUE(ran) << ran.error().sentence.value_or("(turn over)");
    EXPECT_EQ(*ran, c.reply);
    EXPECT_EQ(fake->window_actions, c.windows);
    EXPECT_EQ(fake->opened_targets, c.opened);
    if (c.check) c.check(*this);
    ASSERT_TRUE(acted_at());
    EXPECT_GE(*acted_at(), began);
  }
}

TEST_F(PlanRunner, AnswersAndTimersNeverTouchTheComputer) {
  const InstantPlan plans[] = {
      instant_plan::Say{"It is noon."}, instant_plan::Timer{timer_command::After{90, ""}},
      instant_plan::Files{FileRequest{FileRequest::Kind::Zip, "", KnownPlace::Desktop}}};
  const HandsResult<std::string> replies[] = {std::string("It is noon."),
                                              std::string("Timer set for 1 minute 30 seconds."),
                                              refuse("Select the files first.")};
  for (std::size_t i = 0; i < std::size(plans); ++i) {
    // What an earlier plan left behind is cleared by every plan.
    {
      std::lock_guard g(instant->instant_time_lock);
      instant->instant_time = fake->now;
    }
    {
      std::lock_guard g(instant->last_file_status_lock);
      instant->last_file_status = FileActionRecord{};
    }
    EXPECT_EQ(run(plans[i]), replies[i]);
    EXPECT_FALSE(acted_at());
    std::lock_guard g(instant->last_file_status_lock);
    EXPECT_FALSE(instant->last_file_status);
  }
  EXPECT_TRUE(fake->sent_input.empty());
  std::lock_guard g(instant->timer_store->lock);
  EXPECT_EQ(instant->timer_store->entries.size(), 1u);
}

TEST_F(PlanRunner, KeysThatSwitchWindowsLeaveTheFrontAsItIs) {
  struct Case {
    InstantPlan plan;
    bool back_first;
  } cases[] = {
      {instant_plan::Keys{"alt+tab"}, false}, {instant_plan::Keys{"win+d"}, false},
      {instant_plan::Keys{"ctrl+c"}, true},   {instant_plan::Keys{"alt+tab+x"}, true},
      {instant_plan::Type{"hello"}, true},    {instant_plan::Scroll{1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back_first);
    sorvel_in_front();
    fake->window_actions.clear();
    control.live_finish_turn(turn);
    turn = start();
    HandsResult<std::string> ran = run(c.plan);
    ASSERT_TRUE(ran) << ran.error().sentence.value_or("(turn over)");
    const WindowActions back = {{WindowAction::Show, "100"}};
    EXPECT_EQ(fake->window_actions, c.back_first ? back : WindowActions());
  }
}

TEST_F(PlanRunner, TheScrollPointIsTheFrontWindowsMiddleKeptOnItsMonitor) {
  struct Case {
    const char* what;
    std::optional<WindowInfo> front;
    std::pair<std::int32_t, std::int32_t> at;
  } cases[] = {
      {"the window's middle", notes_window, {300, 200}},
      {"no front window: the monitor's middle", std::nullopt, {500, 400}},
      {"past the right and bottom edges",
       WindowInfo{"7", "a", "A", ScreenRect{800, 700, 1000, 600}, false},
       {999, 799}},
      {"past the left and top edges",
       WindowInfo{"7", "a", "A", ScreenRect{-900, -500, 1000, 600}, false},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->front = c.front;
    fake->sent_input.clear();
    control.live_finish_turn(turn);
    turn = start();
    HandsResult<std::string> ran = run(instant_plan::Scroll{-1});
    ASSERT_TRUE(ran) << ran.error().sentence.value_or("(turn over)");
    const auto moves = sent(InputAction::Kind::MoveTo);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(std::make_pair(moves.back().x, moves.back().y), c.at);
  }
}

TEST_F(PlanRunner, AWindowThatStaysAfterItsCloseIsStillDone) {
  struct Case {
    const char* what;
    std::optional<Duration> gone_after;  // none: it stays
    std::string reply;
  } cases[] = {
      {"gone at once", 0ms, "Closed Notepad."},
      {"gone after 600 ms", 600ms, "Closed Notepad."},
      {"stays", std::nullopt, "I asked it to close. It may be waiting for you, to save first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->window_actions.clear();
    fake->open_windows = {OpenWindow{"100", "Notes", "notepad", false, true}};
    std::optional<Instant> closed_at;
    fake->window_rule = [&](WindowAction action, const std::string&) {
      if (action == WindowAction::Close) closed_at = fake->now;
      return true;
    };
    fake->on_sleep = [&](Duration) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      if (closed_at && c.gone_after && fake->now - *closed_at >= *c.gone_after) fake->open_windows.clear();
    };
    control.live_finish_turn(turn);
    turn = start();
    HandsResult<std::string> ran = run(instant_plan::Window{WindowAction::Close, false, "100", "Notepad"});
    ASSERT_TRUE(ran) << ran.error().sentence.value_or("(turn over)");
    EXPECT_EQ(*ran, c.reply);
    ASSERT_TRUE(closed_at);
    if (!c.gone_after) {
      EXPECT_GE(fake->now - *closed_at, 1s);
      EXPECT_LT(fake->now - *closed_at, 1200ms);
    }
  }
}

TEST_F(PlanRunner, CloseAppStopsAtItsFirstRefusal) {
  fake->window_rule = [](WindowAction, const std::string& id) { return id != "2"; };
  HandsResult<std::string> ran = run(instant_plan::CloseApp{{"1", "2", "3"}, "Notepad"});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().sentence, "Windows did not let me do that to the window.");
  EXPECT_EQ(fake->window_actions, (WindowActions{{WindowAction::Close, "1"}, {WindowAction::Close, "2"}}));
}

TEST_F(PlanRunner, TheHandsRefusalsAreHandedOnUnchanged) {
  struct Case {
    const char* what;
    std::function<void(PlanRunner&)> arrange;
    InstantPlan plan;
    std::optional<std::string> sentence;  // none: the turn is over
    bool acted;                           // got past the way check
  } cases[] = {
      {"answer only",
       [](PlanRunner& r) { r.control.change([](ControlChange& c) { c.fields.answer_only = true; }); },
       instant_plan::Type{"x"}, "This work may only answer, not use the computer.", false},
      {"the turn ended", [](PlanRunner& r) { r.control.live_stop_all(); }, instant_plan::Keys{"ctrl+c"},
       std::nullopt, false},
      {"no picture",
       [](PlanRunner& r) { r.fake->capture = fail("The screen could not be captured. It may be locked."); },
       instant_plan::Open{"Notepad", OpenTarget{OpenTarget::Kind::App, "notepad"}},
       "The screen could not be captured. It may be locked.", true},
      {"no way back to the person's window",
       [](PlanRunner& r) {
         r.sorvel_in_front();
         r.fake->open_windows.clear();
       },
       instant_plan::Type{"x"}, "Click the window you mean first, then ask again.", true},
      {"the app does not open",
       [](PlanRunner& r) { r.fake->open_app_result = fail("I found no app with that name."); },
       instant_plan::Open{"Notepad", OpenTarget{OpenTarget::Kind::App, "notepad"}},
       "I found no app with that name.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->capture = flat_capture(100, 80, 0x40);
    fake->front = notes_window;
    fake->own_window_ids.clear();
    fake->open_app_result = done();
    if (control.live_phase() == ControlPhase::Stopped) control.live_resume();
    control.change([](ControlChange& ch) { ch.fields.answer_only = false; });
    control.live_finish_turn(turn);
    turn = start();
    c.arrange(*this);
    HandsResult<std::string> ran = run(c.plan);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().sentence, c.sentence);
    EXPECT_EQ(acted_at().has_value(), c.acted);
  }
}

}  // namespace
}  // namespace sorvel::testing

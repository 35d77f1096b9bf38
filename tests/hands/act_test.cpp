#include "hands/act.h"

#include <gtest/gtest.h>

#include <functional>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const MonitorInfo screen_one{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96};
const WindowInfo notes_window{"100", "notepad", "Notes", ScreenRect{0, 0, 1000, 800}, false};

struct Sent {
  Instant at;
  InputAction what;
};

class Act_ : public ControlFixture {
 public:
  std::uint64_t turn = 0;
  std::uint64_t picture = 0;
  std::vector<Sent> sent;

  struct Planned {
    std::function<bool()> when;
    std::function<void()> act;
    bool done = false;
  };
  std::vector<Planned> plan;

  void SetUp() override {
    fake->monitor_list = std::vector<MonitorInfo>{screen_one};
    fake->capture = flat_capture(100, 80, 0x40);
    fake->front = notes_window;
    fake->input_rule = [this](const InputAction& a) {
      sent.push_back(Sent{fake->now, a});
      return done();
    };
    fake->on_sleep = [this](Duration) {
      for (Planned& p : plan) {
        if (p.done || !p.when()) continue;
        p.done = true;
        p.act();
      }
    };
    view->with([](LiveViewFields& f) { f.heartbeat = Instant(0s); });
    turn = start();
    picture = look();
  }
  std::uint64_t look() {
    auto taken = take_picture(control, turn, MonitorChoice{});
    EXPECT_TRUE(taken);
    return taken ? taken->record.number : 0;
  }
  void when_asked(std::function<void()> act) {
    plan.push_back(Planned{[this] { return state().phase == ControlPhase::Confirming; },
                           [this, act] {
                             view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
                             act();
                           }});
  }
  void keep_window_alive() {
    plan.push_back(Planned{[] { return true; },
                           [this] { view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; }); }});
  }
  HandsDone act(Action action, std::uint64_t on = 0) {
    return act_on_screen(control, turn, ActRequest{"", std::move(action), on ? on : picture},
                         ActPace::standard());
  }
  std::vector<InputAction> kinds_sent() const {
    std::vector<InputAction> out;
    for (const Sent& s : sent)
      if (s.what.kind != InputAction::Kind::MoveTo) out.push_back(s.what);
    return out;
  }
};

action::Click click_at(float x, float y, std::string name = "OK") {
  action::Click c;
  c.at = {x, y};
  c.name = std::move(name);
  return c;
}

TEST_F(Act_, EachGuardRefusesBeforeAnyInput) {
  struct Case {
    const char* what;
    std::function<void(Act_&)> arrange;
    Action action;
    std::optional<std::string> sentence;  // none: the turn is over
  };
  action::Click three_held = click_at(0.5f, 0.5f);
  three_held.times = 4;
  const Case cases[] = {
      {"the turn is over", [](Act_& t) { t.control.live_stop_all(); }, click_at(0.5f, 0.5f), std::nullopt},
      {"beyond its limits", [](Act_&) {}, three_held, "Click 1, 2 or 3 times."},
      {"the fourth like ask",
       [](Act_& t) {
         for (int i = 0; i < 3; ++i)
           (void)repeat_guard(t.control, t.turn, *action_summary(click_at(0.5f, 0.5f)));
       },
       click_at(0.503f, 0.5f), std::string(act_text::repeated)},
      {"a picture 17 back",
       [](Act_& t) {
         for (int i = 0; i < 16; ++i) t.look();
       },
       click_at(0.5f, 0.5f), "That screenshot is too old. Look again."},
      {"the monitors changed",
       [](Act_& t) {
         t.fake->monitor_list =
             std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 144}};
       },
       click_at(0.5f, 0.5f), std::string(act_text::monitors_changed)},
      {"another window in front",
       [](Act_& t) {
         t.fake->front = WindowInfo{"200", "mail", "Mail", {0, 0, 10, 10}, false};
       },
       click_at(0.5f, 0.5f), std::string(act_text::screen_changed)},
      {"no window in front any more", [](Act_& t) { t.fake->front.reset(); }, click_at(0.5f, 0.5f),
       std::string(act_text::screen_changed)},
      {"an administrator's window", [](Act_& t) { t.fake->front->elevated = true; }, click_at(0.5f, 0.5f),
       std::string(act_text::elevated)},
      {"Confirm refused",
       [](Act_& t) {
         t.fake->element_name = "Delete all";
         t.when_asked([&t] { t.control.live_user_answer(ClickPress::cancel(t.state().question_number)); });
       },
       click_at(0.5f, 0.5f, "Delete all"), std::nullopt},
      {"the screen changed while the person decided",
       [](Act_& t) {
         t.fake->element_name = "Delete all";
         t.fake->captures = {flat_capture(100, 80, 0x40), flat_capture(100, 80, 0x90)};
         t.when_asked([&t] { t.control.live_user_answer(ClickPress::confirm(t.state().question_number)); });
         t.keep_window_alive();
       },
       click_at(0.5f, 0.5f, "Delete all"), std::string(act_text::changed_meanwhile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->element_name.reset();
    fake->captures.clear();
    fake->front = notes_window;
    fake->monitor_list = std::vector<MonitorInfo>{screen_one};
    plan.clear();
    if (state().phase != ControlPhase::Working) control.live_resume();
    control.live_finish_turn(turn);
    turn = start();
    picture = look();
    sent.clear();
    c.arrange(*this);
    HandsDone result = act(c.action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().sentence, c.sentence);
    EXPECT_TRUE(kinds_sent().empty());
  }
}

TEST_F(Act_, OpenAndWindowPassANewFrontWindowAndAnAdministratorsOne) {
  fake->front = WindowInfo{"200", "mail", "Mail", {0, 0, 10, 10}, true};
  fake->window_action_result = true;
  fake->open_app_result = done();
  EXPECT_TRUE(act(action::Open{OpenTarget{OpenTarget::Kind::App, "notepad"}}));
  EXPECT_EQ(fake->opened_targets, (std::vector<OpenTarget>{{OpenTarget::Kind::App, "notepad"}}));
  EXPECT_TRUE(act(action::Window{WindowAction::Minimize, "100"}));
  fake->window_action_result = false;
  EXPECT_EQ(act(action::Window{WindowAction::Close, "100"}).error().sentence,
            std::string(act_text::window_refused));
  // The monitors still count.
  fake->monitor_list = std::vector<MonitorInfo>{};
  EXPECT_EQ(act(action::Window{WindowAction::Show, "100"}).error().sentence,
            std::string(act_text::monitors_changed));
}

TEST_F(Act_, ARiskyClickLandsAfterTheConfirm) {
  fake->element_name = "Delete all";
  fake->cursor = {500, 400};
  when_asked([this] { control.live_user_answer(ClickPress::confirm(state().question_number)); });
  keep_window_alive();
  ASSERT_TRUE(act(click_at(0.5f, 0.5f, "Delete all")));
  const auto shown = view->snapshot().question;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Click \"Delete all\"");
  EXPECT_EQ(kinds_sent(), (std::vector<InputAction>{InputAction::button_down(MouseButton::Left),
                                                    InputAction::button_up(MouseButton::Left)}));
}

TEST_F(Act_, AClickGlidesOnACurveThenHoldsAndRests) {
  fake->cursor = {0, 0};
  action::Click twice = click_at(0.5f, 0.5f);
  twice.times = 2;
  twice.held = {Key::of(Key::Kind::Shift)};
  const Instant began = fake->now;
  ASSERT_TRUE(act(twice));
  std::vector<Sent> moves;
  for (const Sent& s : sent)
    if (s.what.kind == InputAction::Kind::MoveTo) moves.push_back(s);
  ASSERT_EQ(moves.size(), 24u);  // every 8 ms of 180, then the target itself
  EXPECT_EQ(moves.back().what, InputAction::move_to(500, 400));
  EXPECT_EQ(moves.back().at - began, 184ms);
  // Bent to the side: halfway along, the path lies off the straight line.
  const InputAction& middle = moves[3].what;
  EXPECT_NE(middle.x * 4, middle.y * 5);
  EXPECT_GT(moves[1].what.x, moves[0].what.x);
  const std::vector<InputAction> rest = kinds_sent();
  ASSERT_EQ(rest.size(), 6u);
  EXPECT_EQ(rest[0], InputAction::press_key(Key::of(Key::Kind::Shift)));
  EXPECT_EQ(rest[5], InputAction::release_key(Key::of(Key::Kind::Shift)));
  std::vector<Duration> gaps;
  for (std::size_t i = 1; i < sent.size(); ++i)
    if (sent[i].what.kind == InputAction::Kind::ButtonUp ||
        sent[i].what.kind == InputAction::Kind::ButtonDown)
      gaps.push_back(sent[i].at - sent[i - 1].at);
  EXPECT_EQ(gaps, (std::vector<Duration>{0ms, 20ms, 60ms, 20ms}));
}

TEST_F(Act_, ScrollTypeAndKeysArePacedForThePerson) {
  fake->cursor = {500, 400};
  ASSERT_TRUE(act(action::Scroll{{0.5f, 0.5f}, -3}));
  std::vector<InputAction> wheels = kinds_sent();
  EXPECT_EQ(wheels, (std::vector<InputAction>(3, InputAction::wheel(-1))));
  sent.clear();
  const Instant typing = fake->now;
  ASSERT_TRUE(act(action::Type{"a\r\nb\tc"}));
  EXPECT_EQ(kinds_sent(),
            (std::vector<InputAction>{
                InputAction::type_char(U'a'), InputAction::press_key(Key::of(Key::Kind::Enter)),
                InputAction::release_key(Key::of(Key::Kind::Enter)), InputAction::type_char(U'b'),
                InputAction::press_key(Key::of(Key::Kind::Tab)),
                InputAction::release_key(Key::of(Key::Kind::Tab)), InputAction::type_char(U'c')}));
  EXPECT_EQ(fake->now - typing, 5 * 8ms + 2 * 8ms);
  sent.clear();
  ASSERT_TRUE(act(action::Keys{"ctrl+shift+s"}));
  EXPECT_EQ(kinds_sent().size(), 6u);
  EXPECT_EQ(sent[3].at - sent[2].at, 8ms);
  EXPECT_EQ(act(action::Keys{"ctrl+nokey"}).error().sentence, "There is no key \"nokey\".");
}

TEST_F(Act_, TypingStopsWhenAnotherWindowComesToTheFront) {
  fake->fronts = {notes_window, notes_window, notes_window,
                  WindowInfo{"300", "mail", "Mail", {0, 0, 10, 10}, false}};
  EXPECT_EQ(act(action::Type{"abcdef"}).error().sentence, std::string(act_text::another_front));
  EXPECT_EQ(kinds_sent().size(), 2u);
}

TEST_F(Act_, ADragSkipsPixelsOffEveryMonitorAndLetsGoAtItsEnd) {
  const MonitorInfo wide{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96};
  const MonitorInfo small{"\\\\.\\DISPLAY2", ScreenRect{1000, 0, 500, 200}, 96};
  PictureRecord record;
  record.monitor = wide;
  record.monitors = {wide, small};
  record.front = notes_window;
  fake->cursor = {100, 700};
  // From low on the wide monitor to the top of the small one: the straight
  // path crosses the corner below the small monitor.
  const ActPace pace = ActPace::standard();
  ASSERT_TRUE(perform_action(control, turn, record, action::Drag{{0, 0}, {0, 0}, "the line"},
                             {PixelPoint{100, 700}, PixelPoint{1490, 50}}, pace));
  std::size_t down = 0;
  while (sent[down].what.kind != InputAction::Kind::ButtonDown) ++down;
  std::vector<InputAction> after;
  for (std::size_t i = down + 1; i < sent.size(); ++i) after.push_back(sent[i].what);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), InputAction::button_up(MouseButton::Left));
  EXPECT_LT(after.size() - 1, 12u);
  EXPECT_GT(after.size() - 1, 6u);
  for (std::size_t i = 0; i + 1 < after.size(); ++i) {
    const bool on_wide = after[i].x < 1000 && after[i].y < 800;
    const bool on_small = after[i].x >= 1000 && after[i].x < 1500 && after[i].y < 200;
    EXPECT_TRUE(on_wide || on_small) << after[i].x << ", " << after[i].y;
  }
  EXPECT_EQ(after[after.size() - 2], InputAction::move_to(1490, 50));
}

TEST_F(Act_, HeldKeysAreLetGoWhenTheClickFails) {
  action::Click held = click_at(0.5f, 0.5f);
  held.held = {Key::of(Key::Kind::Ctrl)};
  fake->input_rule = [this](const InputAction& a) -> Done {
    sent.push_back(Sent{fake->now, a});
    if (a.kind == InputAction::Kind::ButtonDown) return fail("no");
    return done();
  };
  EXPECT_EQ(act(held).error().sentence, std::string(control_text::input_refused));
  EXPECT_EQ(sent.back().what, InputAction::release_key(Key::of(Key::Kind::Ctrl)));
  EXPECT_TRUE(state().held_inputs.empty());
}

TEST_F(Act_, TheRepeatGuardCountsLikeActionsInARow) {
  const ActionSummary a = *action_summary(click_at(0.5f, 0.5f));
  const ActionSummary near = *action_summary(click_at(0.507f, 0.493f));
  const ActionSummary far = *action_summary(click_at(0.517f, 0.5f));  // 0.01 from `near`
  EXPECT_TRUE(repeat_guard(control, turn, a));
  EXPECT_TRUE(repeat_guard(control, turn, near));
  EXPECT_TRUE(repeat_guard(control, turn, far));  // starts again
  EXPECT_TRUE(repeat_guard(control, turn, far));
  EXPECT_TRUE(repeat_guard(control, turn, far));
  EXPECT_EQ(repeat_guard(control, turn, far).error().sentence, std::string(act_text::repeated));
  EXPECT_EQ(repeat_guard(control, turn, far).error().sentence, std::string(act_text::repeated));
  EXPECT_TRUE(repeat_guard(control, turn, a));
  // Looks and waits neither break nor continue a run.
  EXPECT_TRUE(act(action::Look{}));
  EXPECT_EQ(state().repeat_count, 1u);
  EXPECT_TRUE(repeat_guard(control, turn + 1, a).error().turn_over());
}

TEST_F(Act_, PointsMapToTheLastPixelAndNeverIntoAGap) {
  PictureRecord r;
  r.monitor = MonitorInfo{"\\\\.\\DISPLAY2", ScreenRect{1000, 0, 500, 200}, 96};
  r.monitors = {screen_one, r.monitor};
  EXPECT_EQ(points_to_screen(r, click_at(1.0f, 1.0f)).value(), (std::vector<PixelPoint>{{1499, 199}}));
  EXPECT_EQ(points_to_screen(r, action::Drag{{0, 0}, {0.5f, 0.5f}, ""}).value(),
            (std::vector<PixelPoint>{{1000, 0}, {1250, 100}}));
  r.monitors = {screen_one};  // the pictured monitor is gone from the list
  EXPECT_EQ(points_to_screen(r, click_at(0.5f, 0.5f)).error(), std::string(act_text::no_screen));
  EXPECT_TRUE(points_to_screen(r, action::Keys{"a"}).value().empty());
}

TEST_F(Act_, AfterAConfirmTheScreenMaySettleForOnlyAMoment) {
  HandsResult<PictureRecord> record = check_picture_age(control, turn, picture);
  ASSERT_TRUE(record);
  const CheckArea areas[] = {{0, 0, 100, 80}};
  // An animation: two changed captures, then the same as before the question.
  fake->captures = {flat_capture(100, 80, 0x40), flat_capture(100, 80, 0x90), flat_capture(100, 80, 0x70),
                    flat_capture(100, 80, 0x44)};
  when_asked([this] { control.live_user_answer(ClickPress::confirm(state().question_number)); });
  keep_window_alive();
  EXPECT_TRUE(confirm_on_screen(control, turn, *record, "Pay?", ConfirmKind::Points, areas));

  // A notification that stays: refused after 1.2 s.
  fake->captures = {flat_capture(100, 80, 0x40), flat_capture(100, 80, 0x90)};
  plan.clear();
  when_asked([this] { control.live_user_answer(ClickPress::confirm(state().question_number)); });
  keep_window_alive();
  Instant confirmed_at{0};
  plan.push_back(
      Planned{[this] { return state().phase == ControlPhase::Working; }, [&] { confirmed_at = fake->now; }});
  EXPECT_EQ(confirm_on_screen(control, turn, *record, "Pay?", ConfirmKind::Points, areas).error().sentence,
            std::string(act_text::changed_meanwhile));
  EXPECT_GE(fake->now - confirmed_at, 1100ms);
  EXPECT_LE(fake->now - confirmed_at, 1300ms);
}

TEST_F(Act_, ActAndLookWaitsForAStillScreen) {
  fake->captures = {flat_capture(100, 80, 1), flat_capture(100, 80, 2), flat_capture(100, 80, 2)};
  const Instant began = fake->now;
  auto after = act_and_look(control, turn, ActRequest{"", action::Keys{"a"}, picture});
  ASSERT_TRUE(after);
  ASSERT_TRUE(after->has_value());
  EXPECT_EQ((*after)->record.number, picture + 1);
  // 8 ms in the key tap, then two 50 ms looks at the screen.
  EXPECT_EQ(fake->now - began, 108ms);

  // A screen that keeps changing is waited for half a second at most.
  std::deque<Result<ScreenCapture>> changing;
  for (std::uint8_t i = 0; i < 40; ++i) changing.push_back(flat_capture(100, 80, i));
  fake->captures = changing;
  const Instant second = fake->now;
  ASSERT_TRUE(act_and_look(control, turn, ActRequest{"", action::Keys{"b"}, picture}));
  EXPECT_EQ(fake->now - second, 8ms + 500ms);

  // A wait whose picture cannot be taken gives none; a look gives the failure.
  fake->captures.clear();
  fake->capture = fail("The screen could not be captured. It may be locked.");
  auto waited = act_and_look(control, turn, ActRequest{"", action::Wait{10}, 0});
  ASSERT_TRUE(waited);
  EXPECT_FALSE(waited->has_value());
  EXPECT_EQ(act_and_look(control, turn, ActRequest{"", action::Look{}, 0}).error().sentence,
            "The screen could not be captured. It may be locked.");
}

// The copy that shows the screen still is the picture after the action, unless
// the monitor it shows is no longer the one the picture is taken of.
TEST_F(Act_, TheStillCopyIsThePictureOfItsOwnMonitorOnly) {
  MonitorInfo rescaled = screen_one;
  rescaled.dpi = 144;
  struct Case {
    const char* name;
    bool monitor_changes;
    std::uint8_t pictured;
    std::size_t copies_left;
  };
  for (const Case& c : {Case{"same monitor", false, 2, 2}, Case{"monitor changed meanwhile", true, 3, 1}}) {
    SCOPED_TRACE(c.name);
    fake->monitor_list = std::vector<MonitorInfo>{screen_one};
    picture = look();
    plan.clear();
    if (c.monitor_changes)
      plan.push_back(
          Planned{[] { return true; }, [&] { fake->monitor_list = std::vector<MonitorInfo>{rescaled}; }});
    fake->captures = {flat_capture(100, 80, 1), flat_capture(100, 80, 2), flat_capture(100, 80, 2),
                      flat_capture(100, 80, 3), flat_capture(100, 80, 4)};
    auto after = act_and_look(control, turn, ActRequest{"", action::Keys{"a"}, picture});
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->has_value());
    EXPECT_EQ((*after)->capture.pixels.front(), c.pictured);
    EXPECT_EQ(fake->captures.size(), c.copies_left);
  }
}

TEST_F(Act_, AConfirmAtThePointerLeavesABandAroundItsRowUnchecked) {
  fake->cursor = {500, 400};
  fake->monitor_list =
      std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 144}};
  fake->captures = {flat_capture(1000, 800, 0x40), flat_capture(1000, 800, 0x40)};
  {
    // Only the rows near the pointer change: the band is 240 pixels at 144 DPI.
    ScreenCapture changed = flat_capture(1000, 800, 0x40);
    for (std::int32_t y = 200; y < 600; ++y)
      for (std::int32_t x = 0; x < 1000; ++x)
        changed.pixels[(static_cast<std::size_t>(y) * 1000 + x) * 4] = 0xF0;
    fake->captures = {flat_capture(1000, 800, 0x40), flat_capture(1000, 800, 0x40), changed};
  }
  when_asked([this] { control.live_user_answer(ClickPress::confirm(state().question_number)); });
  keep_window_alive();
  EXPECT_TRUE(confirm_at_pointer(control, turn, "Start the file job?"));
  EXPECT_FALSE(view->snapshot().question->keep_path);
}

TEST_F(Act_, SorvelsOwnWindowInFrontGivesWayToThePersons) {
  fake->front = WindowInfo{"9", "sorvel", "Sorvel", {}, false};
  fake->own_window_ids = {"9"};
  EXPECT_EQ(back_to_user_window(control, turn).error().sentence, std::string(act_text::click_window_first));
  fake->open_windows = {{"100", "Notes", "notepad", false, true}};
  fake->window_action_result = true;
  const Instant began = fake->now;
  EXPECT_TRUE(back_to_user_window(control, turn));
  EXPECT_EQ(fake->window_actions,
            (std::vector<std::pair<WindowAction, std::string>>{{WindowAction::Show, "100"}}));
  EXPECT_EQ(fake->now - began, 200ms);
  fake->window_action_result = false;
  EXPECT_EQ(back_to_user_window(control, turn).error().sentence, std::string(act_text::could_not_go_back));
  fake->front = notes_window;
  EXPECT_TRUE(back_to_user_window(control, turn));
}

TEST_F(Act_, BackgroundPicturesAreLookedUpByNumber) {
  PagePictures pages;
  EXPECT_EQ(check_page_picture_age(pages, std::nullopt).error(), std::string(act_text::look_first));
  PictureRecord r;
  r.number = 3;
  pages.pictures.push_back(r);
  EXPECT_EQ(check_page_picture_age(pages, 3)->number, 3u);
  EXPECT_EQ(check_page_picture_age(pages, 2).error(), std::string(act_text::page_too_old));
}

}  // namespace
}  // namespace sorvel::testing

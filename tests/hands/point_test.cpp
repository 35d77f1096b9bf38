#include "hands/point.h"

#include <gtest/gtest.h>

#include <map>

#include "hands/executor.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const WindowInfo notes{"100", "notepad", "Notes", ScreenRect{0, 0, 1000, 800}, false};

// A guided or shown turn over the fake desktop. The person's input is played
// into the ControlState at fixed times after the step appears, as the hooks
// would report it, and what the bar showed is kept at every wait.
class Point_ : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  Hands hands{shared, link, 1024};
  std::uint64_t turn = 0;
  Instant base{0};
  std::multimap<Duration, InputEvent> person;
  std::optional<Duration> key_held_until;
  std::optional<std::pair<Duration, std::optional<WindowInfo>>> front_changes;
  std::vector<std::optional<TargetBox>> boxes_seen;
  std::vector<std::string> lines_seen;

  void SetUp() override {
    screen(96);
    fake->capture = flat_capture(1000, 800, 0x50);
    fake->front = notes;
    turn = start();
    ASSERT_EQ(control.live_mark_show_only(turn), TurnOutcome::Done);
    hands.way = HandsWay::Guide;
    fake->on_sleep = [this](Duration now) { play(now); };
  }
  void screen(std::uint32_t dpi) {
    fake->monitor_list = std::vector<MonitorInfo>{{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, dpi}};
  }
  void play(Duration now) {
    const auto [box, line] = view->with([](LiveViewFields& f) {
      return std::pair{f.guide_box, f.shown_text.value_or("")};
    });
    if (boxes_seen.empty() || boxes_seen.back() != box) boxes_seen.push_back(box);
    if (lines_seen.empty() || lines_seen.back() != line) lines_seen.push_back(line);
    while (!person.empty() && base + person.begin()->first <= now) {
      queue_hand(person.begin()->second, base + person.begin()->first);
      person.erase(person.begin());
    }
    fake->key_down = key_held_until && now < base + *key_held_until;
    if (front_changes && now >= base + front_changes->first) {
      fake->front = front_changes->second;
      front_changes.reset();
    }
  }
  std::uint64_t picture() { return take_picture(control, turn, MonitorChoice{})->record.number; }
  HandsResult<std::optional<TakenPicture>> guide(const Action& action, std::string reason = "") {
    base = fake->now;
    return guide_loop(hands, turn, action, picture(), reason, StepCounter{});
  }
  Duration took() const { return fake->now - base; }
  std::string shown() { return view->snapshot().shown_text.value_or(""); }
  std::optional<TargetBox> box_now() {
    return view->with([](LiveViewFields& f) { return f.guide_box; });
  }
  HandsResult<ToolResult> call(nlohmann::json args) {
    return run_tool_call(hands, turn, parse_tool_call("act", args));
  }
};

Action click_at(float x, float y, std::string name = "OK") {
  return action::Click{{x, y}, MouseButton::Left, 1, {}, std::move(name)};
}

TEST(ShownStep, ChecksFirstByItsWordsTheNameUnderItAndTheApp) {
  struct Case {
    const char* what;
    Action action;
    const char* reason;
    std::optional<std::string> under;
    bool messaging;
    bool check_first;
  };
  const Case cases[] = {
      {"a plain click", click_at(0.5f, 0.5f, "Save"), "keep the text", "Save", false, false},
      {"a risky reason", action::Keys{"a"}, "delete the old line", std::nullopt, false, true},
      {"a risky own name", click_at(0.5f, 0.5f, "Delete all"), "", "Delete all", false, true},
      {"a risky name under the point", click_at(0.5f, 0.5f, "OK"), "", "Send now", false, true},
      {"a drag of a risky thing", action::Drag{{0.1f, 0.1f}, {0.5f, 0.5f}, "Pay"}, "", std::nullopt, false,
       true},
      {"Enter alone", action::Keys{"enter"}, "", std::nullopt, false, false},
      {"Ctrl+Enter", action::Keys{"ctrl+enter"}, "", std::nullopt, false, true},
      {"Enter in a chat", action::Keys{"enter"}, "", std::nullopt, true, true},
      {"Delete", action::Keys{"delete"}, "", std::nullopt, false, true},
      {"keys that cannot be read", action::Keys{"ctrl+wobble"}, "", std::nullopt, false, true},
      {"two lines typed", action::Type{"hi\nthere"}, "", std::nullopt, false, false},
      {"two lines typed in a chat", action::Type{"hi\nthere"}, "", std::nullopt, true, true},
      {"a command word pasted", action::Paste{"rm -rf build"}, "", std::nullopt, false, true},
      {"a window switch", action::Window{WindowAction::Show, "100"}, "", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_step_checks_first(c.action, c.reason, c.under, c.messaging), c.check_first);
  }
}

TEST(ShownStep, TheBoxIsWindowsOwnOnlyWhenItHoldsThePointAndIsSmall) {
  struct Case {
    std::uint32_t dpi;
    std::optional<ScreenRect> element;
    ScreenRect box;
  };
  const Case cases[] = {
      {96, ScreenRect{400, 330, 200, 50}, ScreenRect{400, 330, 200, 50}},
      {96, ScreenRect{400, 300, 600, 200}, ScreenRect{400, 300, 600, 200}},
      {96, ScreenRect{100, 330, 601, 50}, ScreenRect{460, 330, 80, 40}},      // 601 DIP wide
      {96, ScreenRect{400, 300, 200, 201}, ScreenRect{460, 330, 80, 40}},     // 201 DIP high
      {144, ScreenRect{100, 330, 902, 50}, ScreenRect{440, 320, 120, 60}},    // 601 DIP at 150 %
      {192, ScreenRect{100, 330, 1202, 50}, ScreenRect{420, 310, 160, 80}},   // 601 DIP at 200 %
      {192, ScreenRect{100, 330, 1200, 50}, ScreenRect{100, 330, 1200, 50}},  // 600 DIP at 200 %
      {96, ScreenRect{600, 330, 50, 50}, ScreenRect{460, 330, 80, 40}},       // not holding the point
      {96, ScreenRect{400, 330, 100, 50}, ScreenRect{460, 330, 80, 40}},      // right edge just outside
      {96, std::nullopt, ScreenRect{460, 330, 80, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(shown_box(c.element, 500, 350, c.dpi), c.box);
  }
}

TEST(ShownStep, TakeNamedEntryFindsTheExactId) {
  const std::vector<OpenWindow> windows = {{"10", "Mail", "outlook"}, {"100", "Notes", "notepad"}};
  EXPECT_EQ(take_named_entry(windows, "100")->app, "notepad");
  EXPECT_FALSE(take_named_entry(windows, "1"));
  EXPECT_FALSE(take_named_entry({}, "100"));
}

TEST_F(Point_, ShowOnlyShowsTheBoxAndTheLineForAMomentAndDoesNothing) {
  hands.way = HandsWay::ShowOnly;
  fake->element_name = "  Delete\n all ";
  fake->element_rect = ScreenRect{450, 380, 100, 40};
  const std::uint64_t shown_on = picture();
  base = fake->now;
  auto answer =
      call({{"action", "click"}, {"x", 0.5}, {"y", 0.5}, {"name", "Remove"}, {"picture", shown_on}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(
      answer->text,
      "Shown to the person, not done. The screen did not change. Go on with the next step as if this one "
      "was done; what is not on this screen yet can only be named.");
  EXPECT_FALSE(answer->is_error);
  EXPECT_EQ(took(), 1500ms);
  ASSERT_FALSE(boxes_seen.empty());
  EXPECT_EQ(boxes_seen.front(), (TargetBox{ScreenRect{450, 380, 100, 40}, 1}));
  EXPECT_EQ(lines_seen.front(), "I would click \"Delete all\", after you confirm");
  EXPECT_EQ(box_now(), std::nullopt);
  EXPECT_EQ(shown(), "\u2713 Shown: Click \"Delete all\"");
  EXPECT_EQ(turn_done_steps(hands), std::vector<std::string>{"Showed (not done): Click \"Delete all\""});
  EXPECT_TRUE(fake->sent_input.empty());
}

TEST_F(Point_, ShowStepsWordsItsAnswer) {
  hands.way = HandsWay::ShowOnly;
  fake->window_controls = std::vector<UiElement>{{"button", "Save", ScreenRect{100, 100, 41, 21}, {}, {}}};
  const nlohmann::json keys = {{"action", "keys"}, {"keys", "ctrl+s"}};
  const nlohmann::json wait = {{"action", "wait"}, {"ms", 5000}};
  const nlohmann::json by_name = {{"action", "click"}, {"name", "Print"}};
  const nlohmann::json save = {{"action", "click"}, {"name", "Save"}};
  struct Case {
    const char* what;
    nlohmann::json steps;
    const char* answer;
    bool is_error;
    Duration took;
    std::optional<std::uint64_t> picture = std::nullopt;
  };
  const Case cases[] = {
      {"one step",
       {keys},
       "Shown to the person: the step, none done. The screen did not change.",
       false,
       1500ms},
      {"waits add no delay",
       {wait, wait, keys},
       "Shown to the person: all 3 steps, none done. The screen did not change.",
       false,
       1500ms},
      {"two only named",
       {by_name, keys, by_name},
       "Shown to the person: all 3 steps, none done. The screen did not change. 2 of them were not on this "
       "screen, so they were only named.",
       false,
       4500ms},
      {"a found name is shown as a click",
       {save},
       "Shown to the person: the step, none done. The screen did "
       "not change.",
       false,
       1500ms},
      {"step 1 failing",
       {keys, keys},
       "Step 1 not shown: That screenshot is too old. Look again. The steps after it were not shown.",
       true,
       0ms,
       99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_seen.clear();
    base = fake->now;
    nlohmann::json args = {{"action", "steps"}, {"steps", c.steps}};
    if (c.picture) args["picture"] = *c.picture;
    auto answer = call(args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->text.starts_with(c.answer)) << answer->text;
    EXPECT_EQ(answer->is_error, c.is_error);
    EXPECT_EQ(took(), c.took);
  }
  // The name found in the window is pointed at in its middle.
  lines_seen.clear();
  fake->element_rect = ScreenRect{100, 100, 41, 21};
  ASSERT_TRUE(call({{"action", "steps"}, {"steps", {save, by_name}}}));
  EXPECT_EQ(lines_seen.at(0), "1/2 I would click \"Save\"");
  EXPECT_EQ(boxes_seen.at(boxes_seen.size() - 2), (TargetBox{ScreenRect{100, 100, 41, 21}, 0}));
  EXPECT_EQ(box_now(), std::nullopt);
  EXPECT_EQ(lines_seen.back(), "2/2 Then I would click \"Print\"");
  EXPECT_EQ(shown(), "\u2713 2/2 Shown: Click \"Print\"");
}

TEST_F(Point_, AFailedGuidedStepSaysWhatWasDoneBeforeIt) {
  fake->window_controls = std::vector<UiElement>{{"button", "Save", ScreenRect{100, 100, 40, 20}, {}, {}}};
  person.emplace(200ms, InputEvent::key());
  auto answer =
      call({{"action", "steps"},
            {"steps", {{{"action", "keys"}, {"keys", "ctrl+s"}}, {{"action", "click"}, {"name", "Print"}}}}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->text.starts_with("The person did step 1. Step 2 not shown: ")) << answer->text;
  EXPECT_NE(answer->text.find(" The steps after it were not shown. "), std::string::npos);
  EXPECT_TRUE(answer->is_error);
}

TEST_F(Point_, TheGuideWaitsForThePersonsOwnInput) {
  screen(144);  // the tolerance is 12 pixels, the default box 120 × 60 around (500, 400)
  const ScreenRect box{440, 370, 120, 60};
  struct Case {
    const char* what;
    Action action;
    std::vector<std::pair<Duration, InputEvent>> events;
    std::optional<Duration> held_until;
    bool window_changes;
    enum { Done, Elsewhere } outcome;
    Duration done_after;  // without the 0.4 s settle
  };
  const Case cases[] = {
      {"a press just inside the grown box",
       click_at(0.5f, 0.5f),
       {{300ms, InputEvent::press(false, box.x - 12, box.y - 12)}},
       {},
       false,
       Case::Done,
       320ms},
      {"a press just outside it",
       click_at(0.5f, 0.5f),
       {{300ms, InputEvent::press(false, box.x + box.width + 12, 400)}},
       {},
       false,
       Case::Elsewhere,
       320ms},
      {"below it",
       click_at(0.5f, 0.5f),
       {{300ms, InputEvent::press(false, 500, box.y + box.height + 12)}},
       {},
       false,
       Case::Elsewhere,
       320ms},
      {"a press on Sorvel is passed over",
       click_at(0.5f, 0.5f),
       {{300ms, InputEvent::press(true, 10, 10)}, {900ms, InputEvent::press(false, 500, 400)}},
       {},
       false,
       Case::Done,
       920ms},
      {"only the first press counts",
       click_at(0.5f, 0.5f),
       {{300ms, InputEvent::press(false, 10, 10)}, {310ms, InputEvent::press(false, 500, 400)}},
       {},
       false,
       Case::Elsewhere,
       320ms},
      {"typing is done when quiet",
       action::Type{"hello"},
       {{100ms, InputEvent::key()}, {500ms, InputEvent::key()}},
       {},
       false,
       Case::Done,
       1720ms},
      {"a held key keeps it waiting",
       action::Keys{"ctrl+s"},
       {{100ms, InputEvent::key()}},
       3000ms,
       false,
       Case::Done,
       3000ms},
      {"a drag without a window change",
       action::Drag{{0.5f, 0.5f}, {0.7f, 0.7f}, "file"},
       {{200ms, InputEvent::press(false, 1, 1)}},
       {},
       false,
       Case::Done,
       1400ms},
      {"a window change",
       action::Open{OpenTarget{OpenTarget::Kind::App, "calc"}},
       {},
       {},
       true,
       Case::Done,
       680ms},
      {"a scroll",
       action::Scroll{{0.5f, 0.5f}, -3},
       {{100ms, InputEvent::scroll()}},
       {},
       false,
       Case::Done,
       1320ms},
      {"a move is a glance",
       action::Move{{0.5f, 0.5f}},
       {{100ms, InputEvent::press(false, 1, 1)}},
       {},
       false,
       Case::Done,
       1520ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    turn = start();
    ASSERT_EQ(control.live_mark_show_only(turn), TurnOutcome::Done);
    fake->front = notes;
    boxes_seen.clear();
    person.clear();
    for (const auto& [at, e] : c.events) person.emplace(at, e);
    key_held_until = c.held_until;
    if (c.window_changes)
      front_changes = std::pair{Duration(650ms), WindowInfo{"200", "calc", "Calculator", {}, false}};
    auto outcome = guide(c.action);
    EXPECT_EQ(box_now(), std::nullopt);
    if (c.outcome == Case::Elsewhere) {
      ASSERT_FALSE(outcome);
      EXPECT_TRUE(outcome.error().turn_over());
      EXPECT_EQ(phase(), ControlPhase::Paused);
      EXPECT_LE(took(), c.done_after + 40ms);
      continue;
    }
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome);
    EXPECT_GE(took(), c.done_after + 400ms);
    EXPECT_LE(took(), c.done_after + 400ms + 40ms);
    EXPECT_TRUE(shown().starts_with("\u2713 You did: ")) << shown();
    EXPECT_EQ(phase(), ControlPhase::Working);
  }
}

TEST_F(Point_, TheGuideStopsAfterTwoQuietMinutesOrTwoEscapes) {
  auto quiet = guide(click_at(0.5f, 0.5f));
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(quiet.error().turn_over());
  EXPECT_GE(took(), 120s);
  EXPECT_LE(took(), 120s + 40ms);
  EXPECT_EQ(answer(), std::string(guide_text::two_minutes));
  EXPECT_EQ(box_now(), std::nullopt);

  turn = start();
  ASSERT_EQ(control.live_mark_show_only(turn), TurnOutcome::Done);
  person.emplace(500ms, InputEvent::esc_down());
  person.emplace(520ms, InputEvent::esc_up());
  person.emplace(600ms, InputEvent::esc_down());
  auto escaped = guide(action::Keys{"a"});
  ASSERT_FALSE(escaped);
  EXPECT_TRUE(escaped.error().turn_over());
  EXPECT_LE(took(), 700ms);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_EQ(box_now(), std::nullopt);
}

TEST_F(Point_, AGuidedStepAnswersWithTheNewScreen) {
  person.emplace(300ms, InputEvent::press(false, 500, 400));
  auto answer = call({{"action", "click"}, {"x", 0.5}, {"y", 0.5}, {"name", "OK"}, {"picture", picture()}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->text.starts_with("The person did it with their own hands. This is the screen now. "))
      << answer->text;
  EXPECT_EQ(turn_done_steps(hands), std::vector<std::string>{"The user did: Click \"OK\""});
  EXPECT_TRUE(fake->sent_input.empty());
}

}  // namespace
}  // namespace sorvel::testing

#include "system/input_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/input.h"

namespace sorvel {
namespace {

using std::chrono::milliseconds;
using M = MouseHookRecord::Message;
using B = MouseHookRecord::Button;
using Verdict = TabGesture::Verdict;

class FakeHookSystem final : public HookSystem {
 public:
  Instant now{milliseconds(10'000)};
  std::uint32_t ticks = 5'000;
  bool swapped = false;
  bool keys_down = false;
  std::pair<std::int32_t, std::int32_t> pointer{100, 100};
  // Sorvel's own window covers x from 0 to 99.
  bool on_sorvel_at(std::int32_t x, std::int32_t) const override { return x >= 0 && x < 100; }
  Instant clock_now() const override { return now; }
  std::uint32_t tick_count() const override { return ticks; }
  bool buttons_swapped() const override { return swapped; }
  std::pair<std::int32_t, std::int32_t> cursor() const override { return pointer; }
  bool any_key_down() const override { return keys_down; }
};

std::vector<std::string> drained(ControlEventQueue& q) {
  std::vector<ControlEvent> events;
  q.drain(events);
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(control_event_text(e));
  return out;
}

std::string hand(const char* from, const char* what) {
  return std::string("Hand { from: ") + from + ", what: " + what + ", at: 10.000000000s }";
}

TEST(OwnInputMark, CountsFromTheOldestUnseenInput) {
  OwnInputMark mark;
  EXPECT_FALSE(mark.overdue(milliseconds(1'000'000)));  // nothing pending
  mark.note(milliseconds(1000));
  mark.note(milliseconds(1400));  // kept: the first is still unseen
  EXPECT_FALSE(mark.overdue(milliseconds(1499)));
  EXPECT_TRUE(mark.overdue(milliseconds(1500)));
  mark.seen();
  EXPECT_FALSE(mark.overdue(milliseconds(9000)));
  mark.note(milliseconds(9000));
  EXPECT_FALSE(mark.overdue(milliseconds(9499)));
  EXPECT_TRUE(mark.overdue(milliseconds(9500)));
}

TEST(HookRecordAge, WrapsWithTheTickCounter) {
  struct Case {
    std::uint32_t now, stamp;
    bool behind;
  } cases[] = {
      {5000, 5000, false},
      {5000, 4000, false},              // 1000 ms: still in time
      {5000, 3999, true},               // 1001 ms
      {5000, 5010, false},              // a stamp a little ahead of the counter
      {0x00000100, 0xFFFFFF00, false},  // 512 ms across the 49.7-day wrap
      {0x00000100, 0xFFFFFB00, true},   // 1536 ms across the wrap
      {999, 0xFFFFFFFF, false},         // 1000 ms, the stamp taken just before the wrap
      {1000, 0xFFFFFFFF, true},         // 1001 ms
      {0x7FFFFFFF, 0, true},            // the largest age that still counts as behind
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hook_record_fell_behind(c.now, c.stamp), c.behind) << std::hex << c.now << " " << c.stamp;
  }
}

// One step of a Tab gesture run: a Tab record at a moment, with what the
// system reports then.
struct TabStep {
  std::int64_t at_ms;
  HookKeyMessage message;
  Verdict verdict;
  bool injected = false;
  bool alt = false;
  bool keys_down = false;
};

void run_tab_steps(const char* name, TabGestureWindow window, const std::vector<TabStep>& steps) {
  TabGesture tab;
  FakeHookSystem sys;
  tab.set_window(window);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TabStep& s = steps[i];
    sys.now = milliseconds(s.at_ms);
    sys.keys_down = s.keys_down;
    EXPECT_EQ(tab.on_tab(s.message, s.injected, s.alt, sys), s.verdict) << name << ", step " << i;
  }
}

TEST(TabGesture, ConfirmsOncePerWindowAndSwallowsTheHeldKey) {
  using H = HookKeyMessage;
  const TabGestureWindow open{milliseconds(1000), milliseconds(5000)};
  run_tab_steps("a lone press inside the window", open,
                {{999, H::Down, Verdict::PassOn},
                 {1000, H::Up, Verdict::PassOn},
                 {1000, H::Down, Verdict::Gesture},
                 {1100, H::Up, Verdict::Swallow},
                 {1200, H::Down, Verdict::PassOn},  // the window is used up
                 {1300, H::Up, Verdict::PassOn}});
  run_tab_steps("holding Tab after a gesture", open,
                {{2000, H::Down, Verdict::Gesture},
                 {3400, H::Down, Verdict::Swallow},  // repeats within 1.5 s of the previous one
                 {4899, H::Down, Verdict::Swallow},
                 {4950, H::Up, Verdict::Swallow},
                 {4960, H::Down, Verdict::PassOn}});
  run_tab_steps(
      "a repeat 1.5 s after the last one is a normal key again", open,
      {{2000, H::Down, Verdict::Gesture}, {3500, H::Down, Verdict::PassOn}, {3600, H::Up, Verdict::PassOn}});
  run_tab_steps("the clock read earlier than the last gesture", open,
                {{2000, H::Down, Verdict::Gesture}, {1990, H::Down, Verdict::Swallow}});
  run_tab_steps("Shift or another key held", open,
                {{2000, H::Down, Verdict::PassOn, false, false, true}, {2100, H::Down, Verdict::Gesture}});
  run_tab_steps("Alt held", open,
                {{2000, H::Down, Verdict::PassOn, false, true}, {2100, H::Down, Verdict::Gesture}});
  run_tab_steps("another program's Tab", open,
                {{2000, H::Down, Verdict::PassOn, true},
                 {2050, H::Up, Verdict::PassOn, true},
                 {2100, H::Down, Verdict::Gesture}});
  run_tab_steps("at the end of the window", open, {{5000, H::Down, Verdict::PassOn}});
  run_tab_steps("no window", TabGestureWindow{}, {{2000, H::Down, Verdict::PassOn}});
  run_tab_steps("a window without an end", TabGestureWindow{milliseconds(1000), std::nullopt},
                {{2000, H::Down, Verdict::PassOn}});
}

TEST(TabGesture, ANewWindowKeepsTheHeldKeySwallowed) {
  TabGesture tab;
  FakeHookSystem sys;
  tab.set_window({milliseconds(1000), milliseconds(5000)});
  sys.now = milliseconds(2000);
  EXPECT_EQ(tab.on_tab(HookKeyMessage::Down, false, false, sys), Verdict::Gesture);
  EXPECT_EQ(tab.window(), (TabGestureWindow{std::nullopt, milliseconds(5000)}));
  tab.set_window({milliseconds(2000), milliseconds(9000)});
  sys.now = milliseconds(2500);
  EXPECT_EQ(tab.on_tab(HookKeyMessage::Down, false, false, sys), Verdict::Swallow);
  EXPECT_EQ(tab.on_tab(HookKeyMessage::Up, false, false, sys), Verdict::Swallow);
  sys.now = milliseconds(2600);
  EXPECT_EQ(tab.on_tab(HookKeyMessage::Down, false, false, sys), Verdict::Gesture);
}

class HookRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(state.set_queue(queue)); }
  InputWatchState state;
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  FakeHookSystem sys;
};

TEST_F(HookRulesTest, KeyRecordsBecomeEvents) {
  using H = HookKeyMessage;
  struct Case {
    const char* name;
    KeyHookRecord record;
    bool swallowed;
    std::vector<std::string> events;
  } cases[] = {
      {"Esc down", {H::Down, 27}, false, {hand("User", "EscDown")}},
      {"Esc up", {H::Up, 27}, false, {hand("User", "EscUp")}},
      {"a letter down", {H::Down, 65}, false, {hand("User", "Key")}},
      {"a letter up", {H::Up, 65}, false, {}},
      {"another message", {H::Other, 65}, false, {}},
      {"Tab outside a window", {H::Down, 9}, false, {hand("User", "Key")}},
      {"another program's key", {H::Down, 65, true}, false, {hand("Program", "Key")}},
      {"Sorvel's own key", {H::Down, 27, false, false, own_input_marker}, false, {}},
      {"Sorvel's own key, injected flag and all", {H::Down, 65, true, false, own_input_marker}, false, {}},
      {"a late key", {H::Down, 65, false, false, 0, 3999}, false, {"Lost", hand("User", "Key")}},
      {"a late key of another program", {H::Down, 65, true, false, 0, 3999}, false, {hand("Program", "Key")}},
      {"a key just in time", {H::Down, 65, false, false, 0, 4000}, false, {hand("User", "Key")}},
  };
  for (auto& c : cases) {
    c.record.time = c.record.time ? c.record.time : sys.ticks;
    EXPECT_EQ(on_key_record(c.record, state, sys), c.swallowed) << c.name;
    EXPECT_EQ(drained(*queue), c.events) << c.name;
  }
}

TEST_F(HookRulesTest, TheTabGestureIsQueuedAndNeverReachesTheWindow) {
  state.tab.set_window({milliseconds(9000), milliseconds(11000)});
  KeyHookRecord tab{HookKeyMessage::Down, 9};
  tab.time = sys.ticks - 2000;  // late: the marker goes first
  EXPECT_TRUE(on_key_record(tab, state, sys));
  EXPECT_EQ(drained(*queue), (std::vector<std::string>{"Lost", hand("User", "Tab")}));
  tab.message = HookKeyMessage::Up;
  EXPECT_TRUE(on_key_record(tab, state, sys));
  EXPECT_TRUE(drained(*queue).empty());
}

TEST_F(HookRulesTest, OwnInputIsDroppedAndClearsTheMark) {
  for (bool mouse : {false, true}) {
    state.own_input.note(milliseconds(0));
    ASSERT_TRUE(state.own_input.overdue(milliseconds(600)));
    if (mouse) {
      MouseHookRecord r{M::ButtonDown, B::Left, 10, 10, true, own_input_marker, sys.ticks};
      on_mouse_record(r, state, sys);
      EXPECT_TRUE(state.clicks.take().empty());
    } else {
      EXPECT_FALSE(
          on_key_record(KeyHookRecord{HookKeyMessage::Down, 9, true, false, own_input_marker}, state, sys));
    }
    EXPECT_FALSE(state.own_input.overdue(milliseconds(600))) << (mouse ? "mouse" : "keyboard");
    EXPECT_TRUE(drained(*queue).empty());
  }
}

TEST_F(HookRulesTest, MouseRecordsBecomeEventsAndKeptClicks) {
  struct Case {
    const char* name;
    MouseHookRecord record;
    bool swapped;
    std::vector<std::string> events;
    std::vector<PrimaryClick> kept;
  } cases[] = {
      {"a press on Sorvel's bar",
       {M::ButtonDown, B::Left, 50, 5},
       false,
       {hand("User", "Press { on_sorvel: true }")},
       {{50, 5, ClickSource::User, true}}},
      {"a press elsewhere",
       {M::ButtonDown, B::Left, 500, 5},
       false,
       {hand("User", "Press { on_sorvel: false }")},
       {}},
      {"a release elsewhere",
       {M::ButtonUp, B::Left, 500, 5},
       false,
       {},
       {{500, 5, ClickSource::User, false}}},
      {"a right press on the bar",
       {M::ButtonDown, B::Right, 50, 5},
       false,
       {hand("User", "Press { on_sorvel: true }")},
       {}},
      {"a right press on the bar, buttons swapped",
       {M::ButtonDown, B::Right, 50, 5},
       true,
       {hand("User", "Press { on_sorvel: true }")},
       {{50, 5, ClickSource::User, true}}},
      {"a left release, buttons swapped", {M::ButtonUp, B::Left, 50, 5}, true, {}, {}},
      {"a middle press",
       {M::ButtonDown, B::Middle, 500, 5},
       false,
       {hand("User", "Press { on_sorvel: false }")},
       {}},
      {"an extra button press",
       {M::ButtonDown, B::Extra, 50, 5},
       false,
       {hand("User", "Press { on_sorvel: true }")},
       {}},
      {"another program's click on the bar",
       {M::ButtonDown, B::Left, 50, 5, true},
       false,
       {hand("Program", "Press { on_sorvel: true }")},
       {{50, 5, ClickSource::Program, true}}},
      {"a wheel turn", {M::Wheel, B::Left, 500, 5}, false, {hand("User", "Scroll")}, {}},
      {"a move", {M::Move, B::Left, 130, 90}, false, {hand("User", "Move { dx: 30, dy: -10 }")}, {}},
      {"a late move",
       {M::Move, B::Left, 100, 101, false, 0, 1},
       false,
       {"Lost", hand("User", "Move { dx: 0, dy: 1 }")},
       {}},
      {"something else", {M::Other, B::Left, 100, 100}, false, {}, {}},
  };
  for (auto& c : cases) {
    sys.swapped = c.swapped;
    c.record.time = c.record.time ? c.record.time : sys.ticks;
    on_mouse_record(c.record, state, sys);
    EXPECT_EQ(drained(*queue), c.events) << c.name;
    const auto kept = state.clicks.take();
    ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].x, c.kept[i].x) << c.name;
      EXPECT_EQ(kept[i].y, c.kept[i].y) << c.name;
      EXPECT_EQ(kept[i].source, c.kept[i].source) << c.name;
      EXPECT_EQ(kept[i].press, c.kept[i].press) << c.name;
    }
  }
}

// Records in a row, from where the pointer rests at the start: one that only
// says the pointer is still there is no one's move.
TEST(RestingPoint, AMoveToWhereThePointerRestsIsNoOnesMove) {
  struct Step {
    const char* name;
    MouseHookRecord record;
    std::vector<std::string> events;
  } steps[] = {
      {"the system telling where it rests", {M::Move, B::Left, 640, 400}, {}},
      {"the person's move", {M::Move, B::Left, 650, 400}, {hand("User", "Move { dx: 550, dy: 300 }")}},
      {"the new place told again", {M::Move, B::Left, 650, 400}, {}},
      {"a pixel on", {M::Move, B::Left, 651, 400}, {hand("User", "Move { dx: 551, dy: 300 }")}},
      {"a pixel back", {M::Move, B::Left, 650, 400}, {hand("User", "Move { dx: 550, dy: 300 }")}},
      {"another program's move there",
       {M::Move, B::Left, 650, 400, true},
       {hand("Program", "Move { dx: 550, dy: 300 }")}},
      {"another program's move elsewhere",
       {M::Move, B::Left, 700, 400, true},
       {hand("Program", "Move { dx: 600, dy: 300 }")}},
      {"told again after both", {M::Move, B::Left, 650, 400}, {}},
  };
  InputWatchState state;
  auto queue = std::make_shared<ControlEventQueue>();
  ASSERT_TRUE(state.set_queue(queue));
  FakeHookSystem sys;
  state.resting.set(640, 400);
  for (auto& s : steps) {
    s.record.time = sys.ticks;
    on_mouse_record(s.record, state, sys);
    EXPECT_EQ(drained(*queue), s.events) << s.name;
  }
}

TEST(PrimaryClickList, KeepsAtMost64UntilTaken) {
  PrimaryClickList clicks;
  for (int i = 0; i < 70; ++i) clicks.keep(PrimaryClick{i, 0, ClickSource::User, false});
  auto taken = clicks.take();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(taken.front().x, 0);
  EXPECT_EQ(taken.back().x, 63);
  EXPECT_TRUE(clicks.take().empty());
  clicks.keep(PrimaryClick{99, 0, ClickSource::User, true});
  EXPECT_EQ(clicks.take().size(), 1u);
}

TEST(InputWatchState, TheQueueSlotIsFilledOnce) {
  InputWatchState state;
  FakeHookSystem sys;
  // Until the slot is filled the hooks queue nothing, yet still swallow a gesture.
  state.tab.set_window({milliseconds(9000), milliseconds(11000)});
  EXPECT_TRUE(on_key_record(KeyHookRecord{HookKeyMessage::Down, 9, false, false, 0, sys.ticks}, state, sys));
  EXPECT_FALSE(state.set_queue(nullptr));
  auto first = std::make_shared<ControlEventQueue>();
  auto second = std::make_shared<ControlEventQueue>();
  EXPECT_TRUE(state.set_queue(first));
  EXPECT_FALSE(state.set_queue(second));
  EXPECT_EQ(state.queue(), first.get());
  on_key_record(KeyHookRecord{HookKeyMessage::Down, 65, false, false, 0, sys.ticks}, state, sys);
  EXPECT_EQ(first->waiting(), 1u);
  EXPECT_EQ(second->waiting(), 0u);
}

}  // namespace
}  // namespace sorvel

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using P = ControlPhase;

// --- The phase table ---------------------------------------------------------

struct PhaseRow {
  const char* what;
  From from;
  std::function<void(ControlRig&)> act;
  ControlPhase to;
};

TEST(PhaseTable, EveryRowHolds) {
  const auto may_start = [](ControlRig& t) {
    ASSERT_TRUE(t.control.live_may_start(false, WatchMode::Any, false));
  };
  const auto esc_twice = [](ControlRig& t) {
    t.hand(InputEvent::esc_down(), at_ms(1000));
    t.hand(InputEvent::esc_up(), at_ms(1100));
    t.hand(InputEvent::esc_down(), at_ms(1200));
  };
  const auto stop_click = [](ControlRig& t) { t.click(ClickPress::stop(), at_ms(0)); };
  const auto stop_all = [](ControlRig& t) { t.control.live_stop_all(); };
  const auto fell_behind = [](ControlRig& t) {
    live_send_event(*t.queue, ControlEvent{ControlEvent::Lost{}});
    t.control.live_refresh();
  };
  const auto confirm = [](ControlRig& t) {
    const auto q = t.state().question_number;
    t.click(ClickPress::confirm(q), at_ms(0));
  };
  const auto tab = [](ControlRig& t) { t.hand(InputEvent::tab(), at_ms(500)); };
  const auto deadline = [](ControlRig& t) {
    t.fake->advance(10s);
    t.control.live_refresh();
  };
  const auto cancel = [](ControlRig& t) { t.click(ClickPress::cancel(t.state().question_number), at_ms(0)); };
  const auto late_confirm = [](ControlRig& t) {
    t.click(ClickPress::confirm(t.state().question_number), at_ms(10'000));
  };
  const auto key = [](ControlRig& t) { t.hand(InputEvent::key(), at_ms(0)); };
  const auto watcher_lost = [](ControlRig& t) {
    t.fake->watch_alive = false;
    t.control.live_refresh();
  };
  const auto finish = [](ControlRig& t) { EXPECT_TRUE(t.control.live_finish_turn(t.state().turn)); };
  const auto finish_timed = [](ControlRig& t) { t.control.live_finish_turn_timed(t.state().turn); };
  const auto refused_input = [](ControlRig& t) {
    t.fake->send_input_result = fail("refused");
    InputAction a;
    a.kind = InputAction::Kind::TypeChar;
    a.character = U'x';
    EXPECT_FALSE(t.control.live_check_way(t.state().turn, a));
  };
  const auto resume = [](ControlRig& t) { t.control.live_resume(); };
  const auto end_typing_ready = [](ControlRig& t) { t.control.live_end_typing(true); };
  const auto end_typing_back = [](ControlRig& t) { t.control.live_end_typing(false); };
  const auto chrome = [](BrowserEvent e) { return [e](ControlRig& t) { t.browser(t.state().turn, e); }; };

  const std::vector<PhaseRow> rows = {
      {"start from ready", From::Ready, may_start, P::Working},
      {"start from listening", From::Listening, may_start, P::Working},
      {"start takes over working", From::Working, may_start, P::Working},
      {"start takes over confirming", From::Confirming, may_start, P::Working},
      {"start from paused", From::Paused, may_start, P::Working},
      {"start from stopped", From::Stopped, may_start, P::Working},
      {"start from typing", From::Typing, may_start, P::Working},
      {"confirm click", From::Confirming, confirm, P::Working},
      {"tab gesture", From::Confirming, tab, P::Working},
      {"deadline passes", From::Confirming, deadline, P::Paused},
      {"cancel click", From::Confirming, cancel, P::Paused},
      {"confirm at the deadline", From::Confirming, late_confirm, P::Paused},
      {"person's key while working", From::Working, key, P::Paused},
      {"person's key while confirming", From::Confirming, key, P::Paused},
      {"chrome to the front", From::Background, chrome(BrowserEvent::Front), P::Paused},
      {"chrome closed", From::Background, chrome(BrowserEvent::Closed), P::Paused},
      {"chrome cancel", From::Background, chrome(BrowserEvent::Cancelled), P::Stopped},
      {"add-on lost", From::Background, chrome(BrowserEvent::Lost), P::Stopped},
      {"esc twice, ready", From::Ready, esc_twice, P::Stopped},
      {"esc twice, working", From::Working, esc_twice, P::Stopped},
      {"esc twice, paused", From::Paused, esc_twice, P::Stopped},
      {"esc twice, typing", From::Typing, esc_twice, P::Stopped},
      {"stop click, ready", From::Ready, stop_click, P::Stopped},
      {"stop click, confirming", From::Confirming, stop_click, P::Stopped},
      {"stop all, listening", From::Listening, stop_all, P::Stopped},
      {"stop all, working", From::Working, stop_all, P::Stopped},
      {"fell behind, ready", From::Ready, fell_behind, P::Stopped},
      {"fell behind, working", From::Working, fell_behind, P::Stopped},
      {"watcher lost, working", From::Working, watcher_lost, P::Stopped},
      {"watcher lost, confirming", From::Confirming, watcher_lost, P::Stopped},
      {"watcher lost, ready stays", From::Ready, watcher_lost, P::Ready},
      {"finish, working", From::Working, finish, P::Ready},
      {"finish, confirming", From::Confirming, finish, P::Ready},
      {"finish timed", From::Working, finish_timed, P::Ready},
      {"windows refused input", From::Working, refused_input, P::Ready},
      {"resume from paused", From::Paused, resume, P::Ready},
      {"resume from stopped", From::Stopped, resume, P::Ready},
      {"resume leaves working", From::Working, resume, P::Working},
      {"end typing to ready", From::Typing, end_typing_ready, P::Ready},
      {"end typing back", From::Typing, end_typing_back, P::Ready},
  };
  for (const PhaseRow& row : rows) {
    SCOPED_TRACE(row.what);
    ControlRig t;
    t.reach(row.from);
    const auto turn_before = t.state().turn;
    const auto phase_before = t.phase();
    row.act(t);
    EXPECT_EQ(t.phase(), row.to);
    // Every end of a turn counts the turn up; a start counts it up once more.
    const bool ends = phase_before == P::Working || phase_before == P::Confirming;
    if (row.to == P::Paused || (row.to == P::Stopped && phase_before != P::Stopped) ||
        (row.to == P::Ready && ends)) {
      EXPECT_GT(t.state().turn, turn_before);
    }
  }
}

TEST_F(ControlFixture, TypingEndsBackInTheSavedPhase) {
  const auto turn = start();
  control.change([](ControlChange& c) {
    c.fields.phase_before_typing = c.fields.phase;
    c.fields.phase = P::Typing;
  });
  control.live_end_typing(false);
  EXPECT_EQ(phase(), P::Working);
  EXPECT_FALSE(control.live_turn_over(turn));
}

// --- Refusals of a new turn ---------------------------------------------------

TEST_F(ControlFixture, BusyPhasesRefuseWithTheirSentence) {
  struct Row {
    ControlPhase phase;
    std::string sentence;
  };
  const std::vector<Row> rows = {
      {P::Listening, "The user is talking."},         {P::Working, "I am already working."},
      {P::Confirming, "I am already working."},       {P::Paused, "Only the user can start again."},
      {P::Stopped, "Only the user can start again."}, {P::Typing, "The user is typing."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(control_phase_text(row.phase)));
    control.change([&](ControlChange& c) { c.fields.phase = row.phase; });
    const auto turn_before = state().turn;
    auto r = control.live_may_start(true, WatchMode::Any, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.sentence);
    EXPECT_EQ(phase(), row.phase);
    EXPECT_EQ(state().turn, turn_before);
  }
  control.change([](ControlChange& c) { c.fields.phase = P::Ready; });
  EXPECT_TRUE(control.live_may_start(true, WatchMode::Any, false));
}

TEST_F(ControlFixture, PermissionAndWatcherRefusals) {
  fake->caps.can_act = false;
  auto r = control.live_may_start(false, WatchMode::Ignore, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sorvel cannot control this computer yet.");
  // An answer-only turn needs no permission to act.
  EXPECT_TRUE(control.live_may_start(false, WatchMode::Ignore, true));

  ControlState skipping{fake, link, std::make_shared<ControlEventQueue>(), true};
  EXPECT_TRUE(skipping.live_may_start(false, WatchMode::Any, false));

  fake->watch_alive = false;
  r = control.live_may_start(false, WatchMode::Ignore, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "I cannot see your mouse and keyboard, so I will not act.");
}

TEST_F(ControlFixture, TakingOverARunningTurnEndsItFirst) {
  const auto first = start();
  const auto second = start();
  EXPECT_EQ(second, first + 2);  // one up for the end, one for the start
  EXPECT_TRUE(control.live_turn_over(first));
  EXPECT_FALSE(control.live_turn_over(second));
}

TEST_F(ControlFixture, ANewTurnNeverInheritsAWaitingQuestion) {
  // Typing over a question keeps its deadline; a new turn started from the
  // typing (no end of the old turn in between) must not wait on it.
  start();
  const auto old_question = open_question();
  enter(P::Typing);
  ASSERT_TRUE(state().confirm_deadline);
  start();
  EXPECT_FALSE(state().confirm_deadline);
  // The old question's buttons do nothing to the new turn.
  click(ClickPress::cancel(old_question), fake->clock_now());
  click(ClickPress::confirm(old_question), fake->clock_now());
  EXPECT_EQ(phase(), P::Working);
}

// --- Esc --------------------------------------------------------------------

TEST(ControlEsc, EscTwiceTimingEdges) {
  struct Press {
    std::int64_t down_ms;
    bool up_after = true;
  };
  struct Row {
    const char* what;
    std::vector<Press> presses;
    std::uint64_t stops;
  };
  const std::vector<Row> rows = {
      {"exactly 0.4 s apart stops", {{0}, {400}}, 1},
      {"0.401 s apart does not", {{0}, {401}}, 0},
      {"a third Esc starts a new pair", {{0}, {100}, {200}}, 1},
      {"and a fourth completes it", {{0}, {100}, {200}, {300}}, 2},
      {"a held Esc counts once", {{0, false}, {100, false}, {200}}, 0},
      {"held, released, pressed again", {{0, false}, {100}, {300}}, 1},
      {"a second stamp earlier than the first", {{500}, {100}}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ControlRig t;
    for (const Press& p : row.presses) {
      t.hand(InputEvent::esc_down(), at_ms(p.down_ms));
      if (p.up_after) t.hand(InputEvent::esc_up(), at_ms(p.down_ms + 10));
    }
    EXPECT_EQ(t.control.live_stop_count(), row.stops);
  }
}

TEST_F(ControlFixture, OneEscPausesAWorkingTurn) {
  start();
  hand(InputEvent::esc_down(), at_ms(0));
  EXPECT_EQ(phase(), P::Paused);
  EXPECT_EQ(control.live_stop_count(), 0u);
}

// --- The person's input while a turn works -------------------------------------

TEST(ControlInput, WatchModesDecideWhatPauses) {
  struct Row {
    WatchMode mode;
    InputEvent what;
    bool pauses;
  };
  const auto K = WatchMode::KeysAndClicks;
  const auto I = WatchMode::Ignore;
  const auto A = WatchMode::Any;
  const std::vector<Row> rows = {
      {A, InputEvent::key(), true},        {A, InputEvent::press(false), true},
      {A, InputEvent::scroll(), true},     {A, InputEvent::move(10, 0), true},
      {A, InputEvent::press(true), false}, {K, InputEvent::key(), true},
      {K, InputEvent::press(false), true}, {K, InputEvent::move(10, 0), false},
      {I, InputEvent::key(), false},       {I, InputEvent::press(false), false},
      {I, InputEvent::move(10, 0), false}, {I, InputEvent::scroll(), false},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row " << i++ << ": " << input_event_text(row.what));
    ControlRig t;
    t.start(row.mode);
    t.hand(row.what, at_ms(50));
    EXPECT_EQ(t.phase(), row.pauses ? P::Paused : P::Working);
    // Everything but a click on Sorvel's own window counts as activity.
    EXPECT_EQ(t.state().last_activity.has_value(), !row.what.on_sorvel);
  }
}

TEST(ControlInput, ConfirmingPausesOnKeysAndClicksWhateverTheMode) {
  for (WatchMode mode : {WatchMode::Any, WatchMode::KeysAndClicks, WatchMode::Ignore}) {
    ControlRig t;
    t.start(mode);
    t.open_question();
    t.hand(InputEvent::move(20, 20), at_ms(10));
    EXPECT_EQ(t.phase(), P::Confirming);
    t.hand(InputEvent::press(false), at_ms(20));
    EXPECT_EQ(t.phase(), P::Paused);
  }
}

TEST_F(ControlFixture, ClickOnSorvelNeverPausesButStamps) {
  start();
  hand(InputEvent::press(true), at_ms(70));
  EXPECT_EQ(phase(), P::Working);
  EXPECT_EQ(state().recent_input_stamp, at_ms(70));
}

TEST_F(ControlFixture, InputOfOtherProgramsIsIgnored) {
  start();
  for (InputEvent e :
       {InputEvent::key(), InputEvent::press(false), InputEvent::move(50, 50), InputEvent::esc_down()}) {
    hand(e, at_ms(5), HandSource::Program);
  }
  hand(InputEvent::esc_down(), at_ms(10), HandSource::Program);
  const ControlFields f = state();
  EXPECT_EQ(f.phase, P::Working);
  EXPECT_FALSE(f.recent_input_stamp);
  EXPECT_FALSE(f.last_activity);
  EXPECT_EQ(f.stop_count, 0u);
}

TEST_F(ControlFixture, InputAllowedNeverPauses) {
  start();
  control.change([](ControlChange& c) { c.fields.input_allowed = true; });
  hand(InputEvent::key(), at_ms(0));
  hand(InputEvent::move(40, 0), at_ms(10));
  EXPECT_EQ(phase(), P::Working);
  // The double Esc still stops.
  hand(InputEvent::esc_down(), at_ms(100));
  hand(InputEvent::esc_up(), at_ms(110));
  hand(InputEvent::esc_down(), at_ms(200));
  EXPECT_EQ(phase(), P::Stopped);
}

TEST_F(ControlFixture, BackgroundTurnIgnoresThePersonExceptEsc) {
  const auto turn = start();
  ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
  hand(InputEvent::key(), at_ms(0));
  hand(InputEvent::press(false), at_ms(10));
  hand(InputEvent::move(100, 0), at_ms(20));
  EXPECT_EQ(phase(), P::Working);
  open_question(30s);
  hand(InputEvent::key(), at_ms(30));
  hand(InputEvent::press(false), at_ms(40));
  EXPECT_EQ(phase(), P::Confirming);
  hand(InputEvent::esc_down(), at_ms(2000));
  EXPECT_EQ(phase(), P::Paused);
}

TEST_F(ControlFixture, ShowOnlyTurnKeepsTheNewestGuideEvents) {
  const auto turn = start();
  ASSERT_EQ(control.live_mark_show_only(turn), TurnOutcome::Done);
  for (int i = 0; i < 300; ++i) hand(InputEvent::key(), at_ms(i));
  hand(InputEvent::move(50, 0), at_ms(400));
  const ControlFields f = state();
  EXPECT_EQ(f.phase, P::Working);  // show only ignores the person's keys
  ASSERT_EQ(f.guide_events.size(), 256u);
  EXPECT_EQ(f.guide_events.front().at, at_ms(44));
  EXPECT_EQ(f.guide_events.back().at, at_ms(299));  // moves are not kept
}

// --- Mouse moves ----------------------------------------------------------------

TEST(ControlInput, SmallMovesWithin300msNeverCount) {
  struct Move {
    std::int64_t ms;
    std::int32_t dx, dy;
  };
  struct Row {
    const char* what;
    std::vector<Move> moves;
    bool pauses;
  };
  const std::vector<Row> rows = {
      {"6 pixels", {{0, 6, 0}}, false},
      {"7 pixels", {{0, 7, 0}}, true},
      {"4 and 4: 32 squared", {{0, 4, 4}}, false},
      {"5 and 4: 41 squared", {{0, 5, 4}}, true},
      {"3 then 4 at exactly 300 ms", {{0, 3, 0}, {300, 4, 0}}, true},
      {"3 then 4 at 301 ms", {{0, 3, 0}, {301, 4, 0}}, false},
      {"back and forth", {{0, 6, 0}, {10, -6, 0}, {20, 6, 0}}, false},
      {"an earlier stamp stops the pruning", {{500, 3, 0}, {0, 4, 0}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ControlRig t;
    t.start();
    for (const Move& m : row.moves) t.hand(InputEvent::move(m.dx, m.dy), at_ms(m.ms));
    EXPECT_EQ(t.phase(), row.pauses ? P::Paused : P::Working);
  }
}

// --- The queue's bound -----------------------------------------------------------

TEST_F(ControlFixture, The10001stEventBecomesOneLostMarker) {
  start();
  for (std::size_t i = 0; i < ControlEventQueue::capacity; ++i)
    queue_hand(InputEvent::key(), at_ms(1), HandSource::Program);
  EXPECT_EQ(queue->waiting(), 10000u);
  queue_hand(InputEvent::key(), at_ms(2));
  EXPECT_EQ(queue->waiting(), 10001u);
  for (int i = 0; i < 50; ++i) queue_hand(InputEvent::key(), at_ms(3));
  EXPECT_EQ(queue->waiting(), 10001u);

  control.live_refresh();
  EXPECT_EQ(queue->waiting(), 0u);
  const ControlFields f = state();
  EXPECT_EQ(f.phase, P::Stopped);
  EXPECT_EQ(f.stop_count, 1u);
  EXPECT_FALSE(f.recent_input_stamp);  // the person's dropped key never arrived
  EXPECT_EQ(answer(), "I fell behind your mouse and keyboard, so I stopped.");
  const auto lines = said->said_lines_since(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "I fell behind your mouse and keyboard, so I stopped.");
  EXPECT_EQ(lines[0].kind, SaidLineKind::Note);
}

TEST_F(ControlFixture, LostTakesEffectBeforeTheInputThatCameWithIt) {
  start();
  open_question();
  queue_hand(InputEvent::key(), at_ms(0));
  live_send_event(*queue, ControlEvent{ControlEvent::Lost{}});
  control.live_refresh();
  // Stopped, not paused by the key: the marker was applied first.
  EXPECT_EQ(phase(), P::Stopped);
}

// --- Order within one batch ---------------------------------------------------

TEST_F(ControlFixture, KeyPressInTheSameBatchBeatsAConfirm) {
  start();
  const auto q = open_question();
  live_send_event(*queue,
                  ControlEvent{ControlEvent::Click{HandSource::User, ClickPress::confirm(q), at_ms(0)}});
  queue_hand(InputEvent::key(), at_ms(1));
  control.live_refresh();
  EXPECT_EQ(phase(), P::Paused);
  EXPECT_FALSE(state().confirmed);
}

TEST_F(ControlFixture, ResumeOnlyFromThePerson) {
  control.live_stop_all();
  for (ResumeSource s : {ResumeSource::Model, ResumeSource::Tool}) {
    live_send_event(*queue, ControlEvent{ControlEvent::Resume{s}});
    control.live_refresh();
    EXPECT_EQ(phase(), P::Stopped);
  }
  control.live_resume();
  EXPECT_EQ(phase(), P::Ready);
}

// --- Events of an old turn ---------------------------------------------------------

TEST_F(ControlFixture, EventsAndCallsOfAnOldTurnChangeNothing) {
  const auto old_turn = start();
  ASSERT_EQ(control.live_mark_turn(old_turn), TurnOutcome::Done);
  const auto turn = start();
  ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
  browser(old_turn, BrowserEvent::Cancelled);
  EXPECT_EQ(phase(), P::Working);

  InputAction type;
  type.kind = InputAction::Kind::TypeChar;
  type.character = U'a';
  auto sent = control.live_check_way(old_turn, type);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, TurnOutcome::TurnOver);
  EXPECT_TRUE(fake->sent_input.empty());
  EXPECT_FALSE(control.live_finish_turn(old_turn));
  EXPECT_EQ(control.live_mark_show_only(old_turn), TurnOutcome::TurnOver);
  EXPECT_EQ(phase(), P::Working);
  EXPECT_FALSE(answer());
}

TEST_F(ControlFixture, BrowserNewsForATurnThatIsNotBackground) {
  const auto turn = start();
  browser(turn, BrowserEvent::Lost);
  EXPECT_EQ(phase(), P::Working);
}

TEST(ControlBrowser, BrowserNewsSentences) {
  struct Row {
    BrowserEvent event;
    std::optional<std::string> sentence;
  };
  const std::vector<Row> rows = {
      {BrowserEvent::Front, std::nullopt},
      {BrowserEvent::Closed, "My Chrome window was closed, so I stopped."},
      {BrowserEvent::Cancelled, "You pressed Cancel in Chrome, so I stopped."},
      {BrowserEvent::Lost, "My Chrome add-on went away, so I stopped."},
  };
  for (const Row& row : rows) {
    ControlRig t;
    const auto turn = t.start();
    t.control.live_mark_turn(turn);
    t.browser(turn, row.event);
    EXPECT_EQ(t.answer(), row.sentence);
  }
}

TEST_F(ControlFixture, AnswersForAnotherQuestionDoNothing) {
  start();
  const auto q = open_question();
  click(ClickPress::cancel(q + 1), at_ms(0));
  click(ClickPress::confirm(q + 1), at_ms(0));
  EXPECT_EQ(phase(), P::Confirming);
  EXPECT_FALSE(state().confirmed);
  click(ClickPress::confirm(q), at_ms(0));
  EXPECT_EQ(phase(), P::Working);
  EXPECT_TRUE(state().confirmed);
}

// --- The hands' input ---------------------------------------------------------------

InputAction press_key(Key k) {
  InputAction a;
  a.kind = InputAction::Kind::PressKey;
  a.key = k;
  return a;
}
InputAction release_key(Key k) {
  InputAction a;
  a.kind = InputAction::Kind::ReleaseKey;
  a.key = k;
  return a;
}
InputAction button(InputAction::Kind kind, MouseButton b) {
  InputAction a;
  a.kind = kind;
  a.button = b;
  return a;
}

TEST_F(ControlFixture, CheckWayKeepsWhatIsHeld) {
  const auto turn = start();
  const Key ctrl = Key::of(Key::Kind::Ctrl);
  const Key c = Key::ch(U'c');
  fake->cursor = {120, 340};
  fake->advance(5s);
  for (const InputAction& a :
       {press_key(ctrl), press_key(c), button(InputAction::Kind::ButtonDown, MouseButton::Left)}) {
    ASSERT_EQ(control.live_check_way(turn, a).value(), TurnOutcome::Done);
  }
  ControlFields f = state();
  EXPECT_EQ(f.held_inputs, (std::vector<HeldInput>{ctrl, c, MouseButton::Left}));
  EXPECT_EQ(f.last_button_down_at, Instant(5s));
  EXPECT_EQ(f.button_down_point, std::make_pair(120, 340));
  EXPECT_EQ(f.last_own_input_at, Instant(5s));

  ASSERT_TRUE(control.live_check_way(turn, release_key(c)));
  ASSERT_TRUE(control.live_check_way(turn, button(InputAction::Kind::ButtonUp, MouseButton::Left)));
  EXPECT_EQ(state().held_inputs, (std::vector<HeldInput>{ctrl}));

  // The end of the turn lets go of what is left.
  fake->sent_input.clear();
  EXPECT_TRUE(control.live_finish_turn(turn));
  ASSERT_EQ(fake->sent_input.size(), 1u);
  EXPECT_EQ(fake->sent_input[0].kind, InputAction::Kind::ReleaseKey);
  EXPECT_EQ(fake->sent_input[0].key, ctrl);
  EXPECT_TRUE(state().held_inputs.empty());
}

TEST(ControlHands, CheckWayRefusesByTheTurnsWay) {
  InputAction type;
  type.kind = InputAction::Kind::TypeChar;
  type.character = U'a';
  struct Row {
    const char* what;
    std::function<std::uint64_t(ControlRig&)> begin;
    std::string sentence;
  };
  const auto marked = [](TurnOutcome (ControlState::*mark)(std::uint64_t)) {
    return [mark](ControlRig& t) {
      const auto turn = t.start();
      (t.control.*mark)(turn);
      return turn;
    };
  };
  const std::vector<Row> rows = {
      {"answer only",
       [](ControlRig& t) { return t.control.live_may_start(false, WatchMode::Ignore, true).value(); },
       "This work may only answer, not use the computer."},
      {"show only", marked(&ControlState::live_mark_show_only),
       "Show only and Guide never use the mouse or keyboard."},
      {"background", marked(&ControlState::live_mark_turn),
       "Background never uses your mouse, keyboard or screen."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ControlRig t;
    const auto turn = row.begin(t);
    auto r = t.control.live_check_way(turn, type);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.sentence);
    EXPECT_TRUE(t.fake->sent_input.empty());
    EXPECT_EQ(t.phase(), P::Working);  // the turn goes on
  }
}

TEST_F(ControlFixture, WindowsRefusingInputEndsTheTask) {
  const auto turn = start();
  fake->send_input_result = fail("no");
  auto r = control.live_check_way(turn, press_key(Key::of(Key::Kind::Enter)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Windows did not take my input, so I stopped that task.");
  EXPECT_EQ(phase(), P::Ready);
  EXPECT_EQ(answer(), "Windows did not take my input, so I stopped that task.");
  EXPECT_TRUE(state().held_inputs.empty());
}

// --- Stuck keys -----------------------------------------------------------------

class StuckKeys : public ControlFixture {
 protected:
  bool refuse_releases = true;
  void SetUp() override {
    fake->input_rule = [this](const InputAction& a) -> Done {
      const bool release = a.kind == InputAction::Kind::ReleaseKey || a.kind == InputAction::Kind::ButtonUp;
      if (release && refuse_releases) return fail("refused");
      return done();
    };
  }
};

TEST_F(StuckKeys, AnEndWithAStuckKeyPausesAndBlocksUntilReleased) {
  const auto turn = start();
  const Key shift = Key::of(Key::Kind::Shift);
  ASSERT_TRUE(control.live_check_way(turn, press_key(shift)));
  ASSERT_TRUE(control.live_check_way(turn, button(InputAction::Kind::ButtonDown, MouseButton::Right)));
  EXPECT_TRUE(control.live_finish_turn(turn));

  ControlFields f = state();
  EXPECT_EQ(f.phase, P::Paused);
  EXPECT_TRUE(f.keys_stuck);
  // Both stay held, in their pressing order.
  EXPECT_EQ(f.held_inputs, (std::vector<HeldInput>{shift, MouseButton::Right}));
  EXPECT_EQ(answer(), "I could not let go of a key or button. Press it once yourself.");

  auto r = control.live_may_start(false, WatchMode::Ignore, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A key or button is still stuck.");
  control.live_resume();
  EXPECT_EQ(phase(), P::Paused);

  // Every housekeeping tries again, newest first.
  fake->sent_input.clear();
  refuse_releases = false;
  control.live_refresh();
  ASSERT_EQ(fake->sent_input.size(), 2u);
  EXPECT_EQ(fake->sent_input[0].kind, InputAction::Kind::ButtonUp);
  EXPECT_EQ(fake->sent_input[1].kind, InputAction::Kind::ReleaseKey);
  EXPECT_FALSE(state().keys_stuck);
  control.live_resume();
  EXPECT_EQ(phase(), P::Ready);
  EXPECT_TRUE(control.live_may_start(false, WatchMode::Ignore, false));
}

TEST_F(StuckKeys, AStopWithAStuckKeyStaysStopped) {
  const auto turn = start();
  ASSERT_TRUE(control.live_check_way(turn, press_key(Key::of(Key::Kind::Alt))));
  control.live_stop_all();
  EXPECT_EQ(phase(), P::Stopped);
  EXPECT_TRUE(state().keys_stuck);
  EXPECT_EQ(control.live_stop_count(), 1u);
}

TEST_F(StuckKeys, TakingOverWhileAKeyStaysDownRefusesTheNewTurn) {
  const auto turn = start();
  ASSERT_TRUE(control.live_check_way(turn, press_key(Key::of(Key::Kind::Ctrl))));
  auto r = control.live_may_start(false, WatchMode::Ignore, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A key or button is still stuck.");
  EXPECT_EQ(phase(), P::Paused);
}

TEST_F(StuckKeys, TypingCannotEndInReadyWhileStuck) {
  const auto turn = start();
  ASSERT_TRUE(control.live_check_way(turn, press_key(Key::of(Key::Kind::Ctrl))));
  control.live_stop_all();
  control.change([](ControlChange& c) {
    c.fields.phase_before_typing = c.fields.phase;
    c.fields.phase = P::Typing;
  });
  control.live_end_typing(true);
  EXPECT_EQ(phase(), P::Stopped);
}

// --- The Tab gesture window ------------------------------------------------------

class TabWindow : public ControlFixture {
 protected:
  TabGestureWindow published() { return state().published_tab_window; }
};

TEST_F(TabWindow, OpensAfterTheQuestionIsDrawnAndAfterTheLastKey) {
  start();
  ask_at(at_ms(1000), at_ms(11000));
  EXPECT_EQ(published(), (TabGestureWindow{at_ms(1400), at_ms(11000)}));
  ASSERT_FALSE(fake->tab_windows.empty());
  EXPECT_EQ(fake->tab_windows.back(), (TabGestureWindow{at_ms(1400), at_ms(11000)}));

  // A key press while the question waits pauses the turn; the window goes.
  control.change([](ControlChange& c) { c.fields.last_key_at = at_ms(2000); });
  EXPECT_EQ(published(), (TabGestureWindow{at_ms(3000), at_ms(11000)}));
  const std::size_t handed = fake->tab_windows.size();
  control.live_refresh();
  EXPECT_EQ(fake->tab_windows.size(), handed);  // handed over only when it changed

  // A start at or after the deadline gives no window at all.
  control.change([](ControlChange& c) { c.fields.last_key_at = at_ms(10000); });
  EXPECT_EQ(published(), TabGestureWindow{});
  EXPECT_EQ(fake->tab_windows.back(), TabGestureWindow{});
}

TEST(TabGesture, NoWindowWithoutItsConditions) {
  struct Row {
    const char* what;
    std::function<void(ControlRig&)> set;
  };
  const std::vector<Row> rows = {
      {"tab not allowed", [](ControlRig& t) { t.ask_at(at_ms(0), at_ms(10000), false); }},
      {"not drawn yet",
       [](ControlRig& t) {
         t.ask_at(at_ms(0), at_ms(10000));
         t.control.change([](ControlChange& c) { c.fields.question_shown_at.reset(); });
       }},
      {"already confirmed",
       [](ControlRig& t) {
         t.ask_at(at_ms(0), at_ms(10000));
         t.control.change([](ControlChange& c) { c.fields.confirmed = true; });
       }},
      {"background",
       [](ControlRig& t) {
         t.ask_at(at_ms(0), at_ms(10000));
         t.control.change([](ControlChange& c) { c.fields.background = true; });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ControlRig t;
    t.start();
    row.set(t);
    EXPECT_EQ(t.state().published_tab_window, TabGestureWindow{});
  }
}

TEST(TabGesture, TabInsideConfirmsOutsideActsAsAKey) {
  struct Row {
    std::int64_t tab_ms;
    bool confirms;
  };
  // The window is [0.4 s, 10 s): its end is outside.
  for (const Row& row : {Row{399, false}, Row{400, true}, Row{9999, true}, Row{10000, false}}) {
    SCOPED_TRACE(row.tab_ms);
    ControlRig t;
    t.start();
    t.ask_at(at_ms(0), at_ms(10000));
    t.hand(InputEvent::tab(), at_ms(row.tab_ms));
    const ControlFields f = t.state();
    EXPECT_EQ(f.recent_input_stamp, at_ms(row.tab_ms));
    if (row.confirms) {
      EXPECT_EQ(f.phase, P::Working);
      EXPECT_TRUE(f.confirmed);
      EXPECT_FALSE(f.last_key_at);  // a gesture is not a key press
      EXPECT_EQ(f.published_tab_window, TabGestureWindow{});
    } else {
      EXPECT_EQ(f.phase, P::Paused);
      EXPECT_EQ(f.last_key_at, at_ms(row.tab_ms));
    }
  }
}

// --- What the LiveLink hears after a change -------------------------------------------

TEST_F(ControlFixture, EndsClearTheViewAndTimedEndsKeepTheResult) {
  const auto turn = start();
  link.add_step(StepLine{"click", 1, 2, 3, 4, StepLine::Shape::Circle});
  link.show_text("All done.");
  fake->advance(2s);
  control.live_finish_turn_timed(turn);
  LiveViewFields v = view->snapshot();
  EXPECT_EQ(v.shown_text, "All done.");
  EXPECT_EQ(v.shown_until, Instant(2s) + shown_time("All done."));
  EXPECT_EQ(v.steps.size(), 1u);
  EXPECT_EQ(v.steps_until, Instant(12s));
  EXPECT_EQ(state().turn_ended_at, Instant(2s));

  const auto next = start();
  link.show_text("Working on it");
  EXPECT_TRUE(control.live_finish_turn(next));
  v = view->snapshot();
  EXPECT_FALSE(v.shown_text);
  EXPECT_TRUE(v.steps.empty());
}

TEST_F(ControlFixture, FinishAndSayOnlyWhenItEndedTheTurn) {
  const auto turn = start();
  control.live_finish_turn_and_say(turn, "Here it is.");
  EXPECT_EQ(answer(), "Here it is.");
  control.live_finish_turn_and_say(turn, "Too late.");
  EXPECT_EQ(answer(), "Here it is.");
}

TEST_F(ControlFixture, WatcherLostStopsWithItsSentence) {
  start();
  fake->watch_alive = false;
  control.live_refresh();
  EXPECT_EQ(phase(), P::Stopped);
  EXPECT_EQ(answer(), "I can no longer see your mouse and keyboard, so I stopped.");
}

TEST_F(ControlFixture, CancelConfirmGoesBackToWorking) {
  start();
  open_question();
  control.live_cancel_confirm();
  const ControlFields f = state();
  EXPECT_EQ(f.phase, P::Working);
  EXPECT_FALSE(f.confirm_deadline);
}

TEST_F(ControlFixture, AConfirmAtTheDeadlineComesTooLate) {
  start();
  const auto q = open_question(10s);
  fake->advance(10s);  // at the deadline a Confirm pauses; housekeeping gets there first
  control.live_user_answer(ClickPress::confirm(q));
  EXPECT_EQ(phase(), P::Paused);
}

}  // namespace
}  // namespace sorvel::testing

#include "hands/behind.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class AskConfirm : public ControlFixture {
 protected:
  std::uint64_t turn = 0;

  struct Planned {
    Duration when;
    std::function<void()> act;
    bool done = false;
  };
  std::vector<Planned> plan;

  void SetUp() override {
    view->with([](LiveViewFields& f) { f.heartbeat = Instant(0s); });
    turn = start();
    fake->on_sleep = [this](Duration now) {
      for (Planned& p : plan) {
        if (p.done || now < p.when) continue;
        p.done = true;
        p.act();
      }
    };
  }
  // Runs `act` once, the first time the waiting loop's clock reaches `when`.
  void at_time(Duration when, std::function<void()> act) { plan.push_back(Planned{when, std::move(act)}); }
  std::uint64_t question() { return state().question_number; }
  Duration waited() const {
    Duration sum{0};
    for (Duration d : fake->sleeps) sum += d;
    return sum;
  }
};

TEST_F(AskConfirm, WithoutAnAnsweringWindowItRefusesAndChangesNothing) {
  fake->now = Instant(2s);
  auto r = ask_confirm(control, turn, "Delete it?", 0, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "This needs your Confirm, and there is no Confirm button yet, so I will not do it.");
  const ControlFields f = state();
  EXPECT_EQ(f.phase, ControlPhase::Working);
  EXPECT_EQ(f.question_counter, 0u);
  EXPECT_FALSE(view->snapshot().question);
}

TEST_F(AskConfirm, AnOldTurnEndsAtOnce) {
  EXPECT_EQ(ask_confirm(control, turn + 1, "Delete it?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Working);
  EXPECT_TRUE(fake->sleeps.empty());
}

TEST_F(AskConfirm, AQuestionThatCannotBeShownStops) {
  // The window answers when asked first, then its heartbeat ages past one
  // second while the question is put up.
  fake->now = Instant(990ms);
  fake->clock_step = 6ms;
  EXPECT_EQ(ask_confirm(control, turn, "Delete it?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_EQ(answer(), "I could not show my window, so I stopped.");
}

TEST_F(AskConfirm, ConfirmClickBeforeTheDeadline) {
  at_time(2s, [this] { control.live_user_answer(ClickPress::confirm(question())); });
  EXPECT_EQ(ask_confirm(control, turn, "Send the mail?", 0, 0).value(), ConfirmOutcome::Confirmed);
  const ControlFields f = state();
  EXPECT_EQ(f.phase, ControlPhase::Working);
  EXPECT_FALSE(f.confirm_deadline);
  EXPECT_EQ(f.question_number, 1u);
  EXPECT_EQ(waited(), Duration(2s));
  const auto shown = view->snapshot().question;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Send the mail?");
  EXPECT_EQ(shown->number, 1u);
  EXPECT_FALSE(shown->tab_confirm);
  EXPECT_EQ(said->said_lines_since(0).back().text, "Look at Sorvel to confirm: Send the mail?");
}

TEST_F(AskConfirm, TabGestureConfirmsWhenTheClickValueAllowsIt) {
  // The bar draws the question, then the person presses Tab once the window opens.
  at_time(100ms, [this] { control.change([](ControlChange& c) { c.fields.question_shown_at = c.now; }); });
  at_time(600ms, [this] { hand(InputEvent::tab(), fake->clock_now()); });
  EXPECT_EQ(ask_confirm(control, turn, "Pay now?", 1, 1).value(), ConfirmOutcome::Confirmed);
  ASSERT_FALSE(fake->tab_windows.empty());
  EXPECT_EQ(fake->tab_windows.front(), (TabGestureWindow{Instant(500ms), Instant(10s)}));
  const auto shown = view->snapshot().question;
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->tab_confirm);
  EXPECT_TRUE(shown->keep_path);
}

TEST_F(AskConfirm, WithoutTheClickValueTabIsAKeyPress) {
  at_time(100ms, [this] { control.change([](ControlChange& c) { c.fields.question_shown_at = c.now; }); });
  at_time(600ms, [this] { hand(InputEvent::tab(), fake->clock_now()); });
  EXPECT_EQ(ask_confirm(control, turn, "Pay now?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Paused);
  EXPECT_TRUE(fake->tab_windows.empty());
}

TEST_F(AskConfirm, CancelPauses) {
  at_time(1s, [this] { control.live_user_answer(ClickPress::cancel(question())); });
  EXPECT_EQ(ask_confirm(control, turn, "Delete it?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Paused);
}

TEST_F(AskConfirm, UnansweredItEndsPausedAfterTenSeconds) {
  EXPECT_EQ(ask_confirm(control, turn, "Delete it?", 0, 1).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Paused);
  EXPECT_EQ(waited(), Duration(10s));
}

TEST_F(AskConfirm, InBackgroundItWaitsThirtySecondsAndNeverTakesTab) {
  ASSERT_EQ(control.live_mark_turn(turn), TurnOutcome::Done);
  at_time(100ms, [this] { control.change([](ControlChange& c) { c.fields.question_shown_at = c.now; }); });
  std::optional<ShownQuestion> shown;
  bool tab_allowed = true;
  at_time(1s, [&] {
    shown = view->snapshot().question;
    tab_allowed = state().tab_confirm_allowed;
  });
  EXPECT_EQ(ask_confirm(control, turn, "Buy it?", 0, 1).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(waited(), Duration(30s));
  EXPECT_EQ(phase(), ControlPhase::Paused);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->tab_confirm);
  EXPECT_FALSE(tab_allowed);
  EXPECT_TRUE(fake->tab_windows.empty());
  EXPECT_FALSE(view->snapshot().question);  // the pause cleared the view
}

TEST_F(AskConfirm, AStopWhileWaitingEndsIt) {
  at_time(3s, [this] { control.live_user_answer(ClickPress::stop()); });
  EXPECT_EQ(ask_confirm(control, turn, "Delete it?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
}

TEST_F(AskConfirm, AWithdrawnQuestionIsTakenBack) {
  at_time(1s, [this] { control.live_cancel_confirm(); });
  auto r = ask_confirm(control, turn, "Delete it?", 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The request was taken back.");
  EXPECT_EQ(phase(), ControlPhase::Working);
}

TEST_F(AskConfirm, AReplacedQuestionIsTakenBack) {
  at_time(1s, [this] { open_question(); });
  auto r = ask_confirm(control, turn, "Delete it?", 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The request was taken back.");
}

TEST_F(AskConfirm, TypingThatEndsInReadyEndsTheWait) {
  at_time(1s, [this] {
    enter(ControlPhase::Typing);
    control.live_end_typing(true);
  });
  EXPECT_EQ(ask_confirm(control, turn, "Delete it?", 0, 0).value(), ConfirmOutcome::Ended);
  EXPECT_EQ(waited(), Duration(1s));
  // The question went with its wait: a late Cancel leaves Sorvel ready.
  EXPECT_FALSE(state().confirm_deadline);
  EXPECT_FALSE(view->snapshot().question);
  control.live_user_answer(ClickPress::cancel(1));
  EXPECT_EQ(phase(), ControlPhase::Ready);
}

TEST_F(AskConfirm, EachQuestionGetsTheNextNumber) {
  at_time(0s, [this] { control.live_user_answer(ClickPress::confirm(question())); });
  ASSERT_EQ(ask_confirm(control, turn, "One?", 0, 0).value(), ConfirmOutcome::Confirmed);
  plan.front().done = false;
  ASSERT_EQ(ask_confirm(control, turn, "Two?", 0, 0).value(), ConfirmOutcome::Confirmed);
  EXPECT_EQ(state().question_number, 2u);
  const auto shown = view->snapshot().question;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, 2u);
}

}  // namespace
}  // namespace sorvel::testing

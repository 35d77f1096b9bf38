#include "brain/replay.h"

#include <gtest/gtest.h>

#include "brain/records.h"
#include "brain/request_rig.h"
#include "live/events.h"

namespace sorvel::testing {
namespace {

// Notepad in front, and a routine of key steps kept for it.
class Replay : public ::testing::Test {
 protected:
  Replay() {
    rig.fake->capture = flat_capture(1920, 1080, 0x50);
    rig.fake->front = WindowInfo{"100", "notepad", "Notes", ScreenRect{0, 0, 1920, 1080}, false};
    rig.fake->input_rule = [this](const InputAction& a) -> Done {
      if (a.kind == InputAction::Kind::PressKey) ++presses;
      return done();
    };
  }

  // `count` key steps; the step at `app_at` (1-based) opens an app instead.
  void keep(std::size_t count, std::size_t app_at = 0) {
    routine = Routine{"notepad", "type the list", {}};
    for (std::size_t i = 1; i <= count; ++i)
      routine.steps.push_back(
          i == app_at ? nlohmann::json{{"action", "app"}, {"target", "paint"}}
                      : nlohmann::json{{"action", "keys"}, {"keys", std::string(1, 'a' + i % 26)}});
    std::lock_guard g(rig.context.routines->lock);
    rig.context.routines->routines.push_back(routine);
  }
  bool kept() { return find_routine(*rig.context.routines, "notepad", "type the list").has_value(); }

  RequestRig rig;
  Routine routine;
  int presses = 0;
};

TEST_F(Replay, ARoutineOf120StepsRunsInActCallsOf50) {
  keep(120);
  for (int i = 0; i < 10; ++i) rig.sessions.exchanges.push_back(Exchange{"q" + std::to_string(i), "a"});

  EXPECT_EQ(replay_saved_steps(rig.context, rig.sessions, "type the list", routine), std::nullopt);

  EXPECT_EQ(presses, 120);
  EXPECT_EQ(rig.last_line(), "sorvel: Done, from the steps that worked before, with no brain.");
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].brain, "saved steps");
  EXPECT_EQ(history[0].how, "finished");
  EXPECT_EQ(history[0].answer, "Done, from the steps that worked before, with no brain.");
  // The newest ten exchanges stay.
  ASSERT_EQ(rig.sessions.exchanges.size(), 10u);
  EXPECT_EQ(rig.sessions.exchanges.front().asked, "q1");
  EXPECT_EQ(rig.sessions.exchanges.back(),
            (Exchange{"type the list", "Done, from the steps that worked before, with no brain."}));
  EXPECT_TRUE(kept());
}

TEST_F(Replay, AFailingStepDeletesTheRoutineAndHandsOnWhatItDid) {
  keep(120, 60);
  rig.fake->open_app_result = fail("Paint is not here. " + std::string(400, 'x') + "\nA second line.");

  std::optional<PreviousTask> previous =
      replay_saved_steps(rig.context, rig.sessions, "type the list", routine);

  ASSERT_TRUE(previous);
  // The second call of 50 began at step 51, so the failing step is its tenth.
  EXPECT_EQ(presses, 59);
  const std::string prefix = "it was done from steps saved earlier, which stopped (";
  ASSERT_EQ(previous->outcome.rfind(prefix, 0), 0u) << previous->outcome;
  const std::string line = previous->outcome.substr(prefix.size(), 300);
  EXPECT_EQ(line.rfind("Steps 1 to 9 done. Step 10 not done: Paint is not here. xxx", 0), 0u) << line;
  EXPECT_EQ(previous->outcome.substr(prefix.size() + 300), "); the app may have changed");
  EXPECT_EQ(previous->request, "type the list");
  EXPECT_FALSE(previous->background);
  EXPECT_FALSE(kept());
  EXPECT_EQ(rig.last_line(), "note: The saved steps did not work any more.");
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].how, "error");
  EXPECT_EQ(history[0].answer, replay_unfinished);
  EXPECT_TRUE(rig.sessions.exchanges.empty());
}

TEST_F(Replay, ACutOffReplayIsStoppedAndKeptForNoBrain) {
  keep(20);
  rig.fake->input_rule = [this](const InputAction& a) -> Done {
    // The person presses Stop while the fifth key goes in.
    if (a.kind == InputAction::Kind::PressKey && ++presses == 5)
      live_send_event(*rig.queue,
                      ControlEvent{ControlEvent::Click{HandSource::User, ClickPress::stop(), rig.fake->now}});
    return done();
  };
  EXPECT_EQ(replay_saved_steps(rig.context, rig.sessions, "type the list", routine), std::nullopt);
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].how, "stopped");
  EXPECT_EQ(history[0].answer, replay_unfinished);
  EXPECT_TRUE(rig.sessions.exchanges.empty());
  EXPECT_TRUE(kept());
}

TEST_F(Replay, TheHandlerReplaysForTheFrontAppAndAFailureGoesToTheBrain) {
  keep(3, 2);
  rig.fake->open_app_result = fail("Paint is not here.");
  std::vector<BrainTurnAsk> asks;
  rig.sessions.run_brain = [&](RequestContext&, BrainSessions& sessions, const BrainTurnAsk& ask) {
    asks.push_back(ask);
    EXPECT_FALSE(sessions.previous);
    return Result<BrainOutcome>(BrainOutcome{true, "Typed.", 1, ""});
  };
  HostEnv brain("SORVEL_BRAIN", "claude");
  rig.ask("type the list");
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(kept());
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_NE(asks[0].text.find("type the list"), std::string::npos);
}

}  // namespace
}  // namespace sorvel::testing

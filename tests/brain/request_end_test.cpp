#include "brain/request_end.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "brain/way.h"
#include "hands/turn.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

// One brain turn whose runner answers as scripted, with what its hands did.
class BrainTurnEnd_ : public ::testing::Test {
 protected:
  BrainTurnEnd_() {
    rig.sessions.run_brain = [this](RequestContext& context, BrainSessions&, const BrainTurnAsk& ask) {
      rig.fake->advance(1500ms);
      if (ask.hands && hands) hands(*ask.hands);
      if (during) during(context, ask);
      return outcome;
    };
  }
  std::vector<std::string> csv_rows() {
    std::vector<std::string> rows;
    const std::string text = rig.file("task-times.csv");
    std::size_t start = text.find('\n') + 1;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      rows.push_back(text.substr(start + 20, end - start - 20));  // without the time column
      start = end + 1;
    }
    return rows;
  }

  RequestRig rig;
  HostEnv brain{"SORVEL_BRAIN", "claude"};
  Result<BrainOutcome> outcome = BrainOutcome{true, "", 3, ""};
  std::function<void(Hands&)> hands;  // what the turn did with its hands
  std::function<void(RequestContext&, const BrainTurnAsk&)> during;
};

TEST_F(BrainTurnEnd_, AFinishedTurnWithoutWordsLogsDoneAndSaysNothing) {
  const Instant first = rig.fake->now + 500ms;
  hands = [first](Hands& h) {
    h.picture_side = 1280;
    h.last_picture = 1;
    add_done_step(h, "Clicked OK");
    note_first_action(h, first);
    h.list_time = {12ms, 1};
  };
  rig.ask("press ok");
  EXPECT_EQ(rig.last_line(), "sorvel: Done.");
  EXPECT_FALSE(rig.view->snapshot().shown_text.has_value());
  EXPECT_EQ(csv_rows(), std::vector<std::string>{"claude,\"press ok\",0.5,1.5,3,finished,1280,12,"});
  const std::vector<HistoryRecord> records = copy_history(*rig.context.history);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].answer, "Done.");
  EXPECT_EQ(records[0].how, "finished");
  EXPECT_EQ(records[0].took_ms, 1500u);
  EXPECT_EQ(records[0].steps, std::vector<std::string>{"Clicked OK"});
  EXPECT_FALSE(rig.sessions.previous.has_value());
}

TEST_F(BrainTurnEnd_, AFinishedTurnWithWordsSaysThem) {
  outcome = BrainOutcome{true, "Your mail is open.", 1, " quick>clever"};
  parse_way(*rig.context.way, *rig.context.answer_only, "answer");
  rig.ask("open my mail");
  EXPECT_EQ(rig.last_line(), "sorvel: Your mail is open.");
  EXPECT_EQ(rig.view->snapshot().shown_text, "Your mail is open.");
  // An answer-only turn could not act, so it has no picture size.
  EXPECT_EQ(csv_rows(), std::vector<std::string>{"claude quick>clever,\"open my mail\",,1.5,1,finished,,,"});
}

TEST_F(BrainTurnEnd_, UnfinishedTurnsLeaveAPreviousTaskThatGrows) {
  outcome = BrainOutcome{false, "", 2, ""};
  during = [](RequestContext& context, const BrainTurnAsk&) { context.control->live_stop_all(); };
  hands = [](Hands& h) { add_done_step(h, "Opened Files"); };
  rig.ask("sort my photos");
  ASSERT_TRUE(rig.sessions.previous.has_value());
  EXPECT_EQ(rig.sessions.previous->outcome, "the user stopped it");
  EXPECT_EQ(rig.sessions.previous->steps, std::vector<std::string>{"Opened Files"});

  hands = [](Hands& h) { add_done_step(h, "Made a folder"); };
  during = nullptr;
  outcome = fail("The brain did not answer.");
  rig.fake->advance(10s);
  rig.ask("by year");
  ASSERT_TRUE(rig.sessions.previous.has_value());
  EXPECT_EQ(rig.sessions.previous->request, "sort my photos, then by year");
  EXPECT_EQ(rig.sessions.previous->outcome, "it ended with a problem");
  EXPECT_EQ(rig.sessions.previous->steps, (std::vector<std::string>{"Opened Files", "Made a folder"}));
  EXPECT_EQ(rig.sessions.previous->ended_at, rig.fake->now);
  // The error is shown; the stopped answer is only recorded.
  EXPECT_EQ(rig.last_line(), "note: The brain did not answer.");
  EXPECT_EQ(csv_rows(), (std::vector<std::string>{"claude,\"sort my photos\",,1.5,2,stopped,,,",
                                                  "claude,\"by year\",,1.5,0,error,,,"}));
  const std::vector<HistoryRecord> records = copy_history(*rig.context.history);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].answer, "(This was stopped before it was finished.)");
  EXPECT_EQ(records[1].how, "error");

  // A request a command takes drops it.
  rig.ask("what do you remember");
  EXPECT_FALSE(rig.sessions.previous.has_value());
}

TEST_F(BrainTurnEnd_, TheExchangesKeepTheNewestTen) {
  for (int i = 1; i <= 11; ++i) rig.ask("request " + std::to_string(i));
  ASSERT_EQ(rig.sessions.exchanges.size(), 10u);
  EXPECT_EQ(rig.sessions.exchanges.front().asked, "request 2");
  EXPECT_EQ(rig.sessions.exchanges.back(), (Exchange{"request 11", "Done."}));
}

TEST(PhaseWord, FromThePhaseTheWorkEndedIn) {
  EXPECT_EQ(phase_word(ControlPhase::Paused), "taken over");
  EXPECT_EQ(phase_word(ControlPhase::Typing), "taken over");
  EXPECT_EQ(phase_word(ControlPhase::Stopped), "stopped");
  EXPECT_EQ(phase_word(ControlPhase::Ready), "error");
  EXPECT_EQ(phase_word(ControlPhase::Working), "error");
}

}  // namespace
}  // namespace sorvel::testing

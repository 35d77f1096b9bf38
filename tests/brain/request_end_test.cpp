#include "brain/request_end.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "brain/way.h"
#include "hands/turn.h"
#include "live/events.h"
#include "routines.h"
#include "support/scripted_messages_server.h"
#include "window/commands.h"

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

TEST_F(BrainTurnEnd_, AJobTheBrainOfferedStartsOnlyAfterATurnThatFinished) {
  const std::string job_refused = "note: A job needs Claude Code or Codex on this PC, and neither is ready.";
  hands = [](Hands& h) { offer_job(h, JobOffer{"sort my photos by year", "C:\\Photos"}); };
  outcome = BrainOutcome{false, "", 1, ""};
  rig.ask("sort my photos");
  EXPECT_EQ(std::ranges::count(rig.lines(), job_refused), 0);

  outcome = BrainOutcome{true, "I offered a job.", 1, ""};
  rig.ask("sort my photos");
  EXPECT_EQ(rig.last_line(), job_refused);
}

TEST_F(BrainTurnEnd_, TheExchangesKeepTheNewestTen) {
  for (int i = 1; i <= 11; ++i) rig.ask("request " + std::to_string(i));
  ASSERT_EQ(rig.sessions.exchanges.size(), 10u);
  EXPECT_EQ(rig.sessions.exchanges.front().asked, "request 2");
  EXPECT_EQ(rig.sessions.exchanges.back(), (Exchange{"request 11", "Done."}));
}

constexpr std::string_view notepad_offer =
    "keep: I learned the steps for this in notepad. Keep them, so next time needs no brain?";

// Actions as the hands record them, each with the app in front before it.
using Did = std::vector<std::pair<Action, std::optional<std::string>>>;

TEST(LearnedSteps, AreOfferedOnlyAfterAFinishedTurnInFrontOfTwoStepsOrMore) {
  const Action open_notepad = action::Open{OpenTarget{OpenTarget::Kind::App, "Notepad"}};
  const Action press_h = action::Keys{"h"};
  const std::optional<std::string> nothing_in_front, notepad = "Notepad";
  const Did two = {{open_notepad, nothing_in_front}, {press_h, notepad}};
  struct Case {
    const char* name;
    Did did;
    bool offered;
    const char* brain = "claude";
    bool finished = true;
    const char* way = "do";
    bool private_mode = false;
    bool previous = false;  // an unfinished task is kept for the request
  } cases[] = {
      {.name = "two steps", .did = two, .offered = true},
      {.name = "two steps of the local model", .did = two, .offered = true, .brain = "local /models/m"},
      {.name = "one step", .did = {{press_h, notepad}}, .offered = false},
      {.name = "typed text is never kept",
       .did = {{open_notepad, nothing_in_front}, {action::Type{"hi"}, notepad}, {press_h, notepad}},
       .offered = false},
      {.name = "the brain failed", .did = two, .offered = false, .finished = false},
      {.name = "private mode",
       .did = two,
       .offered = false,
       .brain = "local /models/m",
       .private_mode = true},
      {.name = "show only", .did = two, .offered = false, .way = "show"},
      {.name = "a previous task was kept", .did = two, .offered = false, .previous = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestRig r;
    HostEnv brain("SORVEL_BRAIN", c.brain);
    HostEnv private_mode("SORVEL_PRIVATE", c.private_mode ? "on" : "off");
    parse_way(*r.context.way, *r.context.answer_only, c.way);
    if (c.previous)
      r.sessions.previous = PreviousTask{"open notepad", "the user stopped it", {}, r.fake->now, false};
    r.sessions.run_brain = [&c](RequestContext&, BrainSessions&,
                                const BrainTurnAsk& ask) -> Result<BrainOutcome> {
      if (ask.hands)
        for (const auto& [action, app] : c.did)
          record_done_action(*ask.hands, action, app, app ? std::optional<std::string>("7") : std::nullopt,
                             std::nullopt);
      if (!c.finished) return fail("The brain did not answer.");
      return BrainOutcome{true, "", 1, ""};
    };
    r.ask("open notepad and press h");
    const std::vector<std::string> lines = r.lines();
    EXPECT_EQ(std::ranges::count(lines, notepad_offer), c.offered ? 1 : 0);
    std::optional<Routine> pending;
    {
      std::lock_guard g(r.context.routines->pending_lock);
      pending = r.context.routines->pending;
    }
    ASSERT_EQ(pending.has_value(), c.offered);
    if (pending)
      EXPECT_EQ(*pending,
                (Routine{"notepad",
                         "open notepad and press h",
                         {{{"action", "app"}, {"target", "Notepad"}}, {{"action", "keys"}, {"keys", "h"}}}}));
  }
}

// A Claude turn over the scripted Messages service opens Notepad and presses
// a key; the person keeps the steps with the page's command, and the same
// request with Notepad in front is then done again without a brain.
TEST(LearnedSteps, AreKeptByThePageAndReplayedWithoutABrain) {
  ScriptedMessagesServer server;
  RequestRig rig;
  HostEnv brain("SORVEL_BRAIN", "claude");
  HostEnv key("ANTHROPIC_API_KEY", "sk-ant-test-key");
  HostEnv address("SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port()));
  const WindowInfo notepad{"200", "Notepad", "Untitled - Notepad", ScreenRect{0, 0, 1920, 1080}, false};
  rig.fake->capture = flat_capture(1920, 1080, 0x50);
  rig.fake->open_app_result = done();
  rig.fake->front_after_open = notepad;
  int presses = 0;
  rig.fake->input_rule = [&](const InputAction& a) -> Done {
    if (a.kind == InputAction::Kind::PressKey) ++presses;
    return done();
  };
  auto act = [&](std::string_view id, std::string_view arguments) {
    server.push(
        Script::stream(sse::reply(sse::tool_use_block(id, "act", {std::string(arguments)}), "tool_use")));
  };
  act("toolu_1", R"({"action":"app","target":"Notepad"})");
  act("toolu_2", R"({"action":"keys","keys":"h"})");
  server.push(Script::stream(sse::reply(sse::text_block({"Pressed h in Notepad."}))));
  const std::string request = "open notepad and press h";

  rig.ask(request);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(presses, 1);
  std::vector<std::string> lines = rig.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "you: " + request);
  EXPECT_EQ(lines[lines.size() - 2], notepad_offer);
  EXPECT_EQ(lines.back(), "sorvel: Pressed h in Notepad.");
  EXPECT_EQ(rig.file("saved-steps.json"), "<missing>") << "nothing is kept before Keep";

  // Keep on the page, within a moment of the person's click.
  PageServer page(rig.context.door->live);
  page.platform = rig.fake;
  page.control = rig.control;
  page.routines = rig.context.routines;
  page.said_log = rig.said;
  live_send_event(*rig.queue,
                  ControlEvent{ControlEvent::Hand{HandSource::User, InputEvent::press(true), rig.fake->now}});
  rig.control->live_refresh();
  const PageReply kept = handle_page_command(page, "routine-keep", "");
  EXPECT_EQ(kept.status, 200u) << kept.body;
  EXPECT_EQ(rig.file("saved-steps.json"), R"([
  {
    "app": "notepad",
    "request": "open notepad and press h",
    "steps": [
      {
        "action": "app",
        "target": "Notepad"
      },
      {
        "action": "keys",
        "keys": "h"
      }
    ]
  }
])");
  EXPECT_EQ(handle_page_command(page, "routine-keep", "").status, 404u) << "only the last steps can be kept";

  // The same request, Notepad in front: the steps run, and no brain is asked.
  presses = 0;
  rig.ask(request);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(rig.fake->opened_targets.size(), 2u);
  EXPECT_EQ(rig.last_line(), "sorvel: Done, from the steps that worked before, with no brain.");
  const std::vector<HistoryRecord> records = copy_history(*rig.context.history);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].brain, "claude quick");
  EXPECT_EQ(records[1].brain, "saved steps");
  EXPECT_EQ(records[1].how, "finished");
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

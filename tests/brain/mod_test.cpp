#include "brain/mod.h"

#include <gtest/gtest.h>

#include "brain/back_ends.h"
#include "brain/prompt.h"
#include "brain/request_rig.h"
#include "brain/work.h"
#include "hands/turn.h"
#include "support/scripted_messages_server.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

// The back ends as a script: each call is written to the log, and the
// sessions, sentences and answers are what the test set.
class ScriptedBackEnds final : public BrainBackEnds {
 public:
  std::vector<std::string> log;
  std::optional<std::string> start_sentence;
  bool start_makes_no_session = false;
  // Each ask takes the next of these; the last one stays.
  struct Turn {
    std::optional<std::string> sentence;
    BrainOutcome outcome{true, "Done it.", 1, {}};
    std::uint32_t failures = 0;  // tool calls that failed meanwhile
  };
  std::deque<Turn> turns{Turn{}};
  std::uint64_t reported_tokens = 1000;
  Hands* hands = nullptr;
  // Local model: how many checks answer "not ready" before one is ready.
  int loading_checks = 0;
  std::optional<std::string> ready_sentence;
  std::shared_ptr<const MessagesClient> local_client;
  bool sees_pictures = true;
  std::function<void()> while_loading;

  Result<std::unique_ptr<LocalModelServer>> start_local_model_server(
      const PlatformPtr&, const std::filesystem::path& folder) override {
    log.push_back("start local " + folder.string());
    if (start_sentence) return fail(*start_sentence);
    auto server = std::make_unique<LocalModelServer>();
    server->client = local_client;
    server->sees_pictures = sees_pictures;
    return server;
  }
  Result<bool> wait_local_model_ready(LocalModelServer&) override {
    log.push_back("check local");
    if (ready_sentence) return fail(*ready_sentence);
    if (loading_checks-- > 0) {
      if (while_loading) while_loading();
      return false;
    }
    return true;
  }
  Result<BrainOutcome> open_live_session(const LiveLink&, ControlState&, const LiveSessionAsk& ask) override {
    log.push_back("live " + ask.model + " " + ask.text);
    return BrainOutcome{true, "Live.", 1, {}};
  }
  Done start_claude_session(ClaudeCodeSlot& slot, const std::string& prompt, bool may_act) override {
    log.push_back(
        fmt_start("claude", prompt, may_act, slot.session != nullptr, slot.resume_id.value_or("none")));
    if (start_sentence) return fail(*start_sentence);
    if (!slot.session && !start_makes_no_session) {
      slot.session = std::make_unique<ClaudeSession>();
      slot.session->prompt = prompt;
      slot.session->may_act = may_act;
    }
    return {};
  }
  void set_claude_model(ClaudeCodeSlot&, std::string_view model) override {
    log.push_back("model " + std::string(model));
  }
  void drop_waiting_claude_events(ClaudeCodeSlot&) override {}
  std::optional<std::string> ask_claude_turn(ClaudeCodeSlot& slot, ControlState&, std::uint64_t,
                                             const std::string& message, BrainOutcome& outcome) override {
    log.push_back("ask " + message);
    Turn turn = take_turn();
    slot.resume_id = "conversation-1";
    slot.tokens = reported_tokens;
    outcome = turn.outcome;
    return turn.sentence;
  }
  void end_claude_session(ClaudeCodeSlot& slot) override {
    if (slot.session) log.push_back("end claude");
    slot.session.reset();
  }
  Done start_codex(CodexSlot& slot, const std::string& prompt, bool may_act) override {
    log.push_back(fmt_start("codex", prompt, may_act, slot.session != nullptr, "-"));
    if (start_sentence) return fail(*start_sentence);
    if (!slot.session && !start_makes_no_session) slot.session = std::make_unique<CodexSession>();
    return {};
  }
  std::optional<std::string> run_codex_turn(CodexSlot& slot, ControlState&, std::uint64_t,
                                            const std::string& message, BrainOutcome& outcome) override {
    log.push_back("ask " + message);
    ++slot.session->turns;
    Turn turn = take_turn();
    outcome = turn.outcome;
    return turn.sentence;
  }
  void end_codex_session(CodexSlot& slot) override {
    if (slot.session) log.push_back("end codex");
    slot.session.reset();
  }

 private:
  static std::string fmt_start(std::string_view who, const std::string&, bool may_act, bool kept,
                               const std::string& resume) {
    return "start " + std::string(who) + (may_act ? " acting" : " answering") + (kept ? " kept" : " new") +
           " resume " + resume;
  }
  Turn take_turn() {
    Turn turn = turns.front();
    if (turns.size() > 1) turns.pop_front();
    if (hands) hands->errors += turn.failures;
    return turn;
  }
};

std::string error_of(const Result<BrainOutcome>& got) {
  return got ? std::string("<answered>") : got.error();
}

class RunnerRig {
 public:
  RunnerRig() { rig.sessions.back_ends = back_ends; }

  std::uint64_t start_turn() {
    auto turn = rig.control->live_may_start(false, WatchMode::Ignore, false);
    EXPECT_TRUE(turn.has_value());
    return turn.value_or(0);
  }
  Result<BrainOutcome> run(BrainChoice::Kind kind, std::string text = "tidy my desktop", bool act = false,
                           bool quick = false) {
    const std::uint64_t turn = start_turn();
    std::shared_ptr<Hands> hands;
    if (act) {
      hands = std::make_shared<Hands>(rig.control, rig.context.door->live, 1024);
      hands->quick_model = quick;
      back_ends->hands = hands.get();
    }
    BrainTurnAsk ask{BrainChoice(kind, "/models/here"), turn, hands, std::move(text), quick};
    last_hands = hands;
    Result<BrainOutcome> got = run_brain(rig.context, rig.sessions, ask);
    rig.control->live_finish_turn(turn);
    return got;
  }
  std::vector<std::string> asks() const {
    std::vector<std::string> out;
    for (const std::string& line : back_ends->log)
      if (line.starts_with("ask ")) out.push_back(line.substr(4));
    return out;
  }
  std::optional<std::string> answer() const {
    return rig.view->with([](const LiveViewFields& f) { return f.answer; });
  }
  void keep_exchanges(int count) {
    for (int i = 1; i <= count; ++i)
      rig.sessions.exchanges.push_back({"q" + std::to_string(i), "a" + std::to_string(i)});
  }

  RequestRig rig;
  std::shared_ptr<ScriptedBackEnds> back_ends = std::make_shared<ScriptedBackEnds>();
  std::shared_ptr<Hands> last_hands;
};

class Runner : public ::testing::Test, public RunnerRig {};

TEST(PrimingText, TheLastThreeExchangesCutAtFiveHundredCharacters) {
  std::string bengali;
  for (int i = 0; i < 700; ++i) bengali += "\u0995";  // three bytes each
  std::deque<Exchange> kept = {{"q1", "a1"}, {"q2", "a2"}, {"q3", "a3"}, {"q4", "a4"}, {"q5", bengali}};
  const std::string text = priming_text(kept);
  std::string cut;
  for (int i = 0; i < 500; ++i) cut += "\u0995";
  EXPECT_EQ(
      text,
      std::string(brain_text::priming_head) +
          "\n- Asked: q3\n  Answered: a3\n- Asked: q4\n  Answered: a4\n- Asked: q5\n  Answered: " + cut);
  EXPECT_EQ(priming_text({{"only", "one"}}),
            std::string(brain_text::priming_head) + "\n- Asked: only\n  Answered: one");
}

TEST(ClaudeAddress, HttpsOrTheLoopbackOnly) {
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::string> address;  // none: refused
  } cases[] = {
      {std::nullopt, "https://api.anthropic.com/v1/messages"},
      {"https://claude.example/", "https://claude.example/v1/messages"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/messages"},
      {"http://127.0.0.1", "http://127.0.0.1/v1/messages"},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"http://claude.example", std::nullopt},
      {"ftp://claude.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::string> got = claude_messages_address(c.setting);
    if (c.address) {
      EXPECT_EQ(got.value_or("<refused>"), *c.address) << c.setting.value_or("<unset>");
    } else {
      EXPECT_EQ(got ? std::string("<accepted>") : got.error(), brain_text::bad_claude_address) << *c.setting;
    }
  }
}

// The kept Claude Code conversation is given up past its limits, and only
// then is the fresh session told what came before.
TEST_F(Runner, ClaudeCodeRollsOverPastItsLimitsOnly) {
  struct Case {
    const char* name;
    std::uint64_t tokens;
    Duration since;
    bool rolls;
  } cases[] = {
      {"AtTheTokenLimit", claude_code_token_limit, 10s, false},
      {"PastTheTokenLimit", claude_code_token_limit + 1, 10s, true},
      {"AtTheIdleLimit", 1000, 1800s, false},
      {"PastTheIdleLimit", 1000, 1800s + 1ms, true},
      {"TheClockWentBack", 1000, -3600s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig t;
    t.keep_exchanges(5);
    t.back_ends->reported_tokens = c.tokens;
    ASSERT_TRUE(t.run(BrainChoice::Kind::ClaudeCode, "first"));
    t.rig.fake->now += c.since;
    ASSERT_TRUE(t.run(BrainChoice::Kind::ClaudeCode, "second"));
    const std::vector<std::string> asks = t.asks();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0], "first") << "the first request has no resume id, so it is never primed";
    if (c.rolls) {
      EXPECT_EQ(asks[1], priming_text(t.rig.sessions.exchanges) + "\n\nsecond");
      EXPECT_EQ(t.back_ends->log[3], "end claude");
      EXPECT_EQ(t.back_ends->log[4], "start claude answering new resume none");
    } else {
      EXPECT_EQ(asks[1], "second");
      EXPECT_EQ(t.back_ends->log[3], "start claude answering kept resume conversation-1");
    }
  }
}

TEST_F(Runner, ARollOverWithNothingKeptSendsTheTextAlone) {
  back_ends->reported_tokens = claude_code_token_limit + 1;
  ASSERT_TRUE(run(BrainChoice::Kind::ClaudeCode, "first"));
  ASSERT_TRUE(run(BrainChoice::Kind::ClaudeCode, "second"));
  EXPECT_EQ(asks(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(rig.sessions.claude_code.tokens, back_ends->reported_tokens);
}

TEST_F(Runner, CodexIsReusedUpToItsTurnLimitAndPrimedWhenFresh) {
  keep_exchanges(2);
  ASSERT_TRUE(run(BrainChoice::Kind::Codex, "first"));
  EXPECT_EQ(asks().back(), priming_text(rig.sessions.exchanges) + "\n\nfirst") << "no session was kept";
  rig.sessions.codex.session->turns = codex_turn_limit;
  ASSERT_TRUE(run(BrainChoice::Kind::Codex, "second"));
  EXPECT_EQ(asks().back(), "second");
  EXPECT_EQ(rig.sessions.codex.session->turns, codex_turn_limit + 1);
  ASSERT_TRUE(run(BrainChoice::Kind::Codex, "third"));
  EXPECT_EQ(asks().back(), priming_text(rig.sessions.exchanges) + "\n\nthird");
  rig.fake->now += 1801s;
  ASSERT_TRUE(run(BrainChoice::Kind::Codex, "fourth"));
  EXPECT_EQ(asks().back(), priming_text(rig.sessions.exchanges) + "\n\nfourth");
  EXPECT_EQ(std::count(back_ends->log.begin(), back_ends->log.end(), "end codex"), 2);
}

TEST_F(Runner, TheQuickClaudeCodeModelHandsOverToTheStrongOneInTheSameTurn) {
  rig.fake->capture = flat_capture(800, 600, 0x40);
  rig.fake->monitor_list = std::vector<MonitorInfo>{{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 800, 600}, 96}};
  back_ends->turns = {ScriptedBackEnds::Turn{std::nullopt, {true, "Handing over.", 2, {}}, 2},
                      ScriptedBackEnds::Turn{std::nullopt, {true, "Done properly.", 3, {}}, 0}};
  Result<BrainOutcome> got = run(BrainChoice::Kind::ClaudeCode, "make a chart", true, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->answer, "Done properly.");
  EXPECT_TRUE(got->finished);
  EXPECT_EQ(got->label_suffix, " quick>clever");
  std::vector<std::string> models;
  for (const std::string& line : back_ends->log)
    if (line.starts_with("model ")) models.push_back(line);
  EXPECT_EQ(models, (std::vector<std::string>{"model haiku", "model sonnet"}));
  const std::vector<std::string> said = asks();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(said[0].starts_with("make a chart\n\nOpen windows")) << said[0];
  EXPECT_TRUE(said[1].starts_with(std::string(work_text::take_over) + "\n\nThe request: " + said[0] + "\n\n"))
      << said[1];
  EXPECT_FALSE(last_hands->quick_model);
  EXPECT_TRUE(last_hands->strong_model);
  EXPECT_EQ(last_hands->errors.load(), 0u);
}

TEST_F(Runner, TheFailureTable) {
  struct Case {
    const char* name;
    BrainChoice::Kind kind;
    std::function<void(RunnerRig&)> setup;
    std::optional<std::string> error;   // the runner's failure
    std::optional<std::string> shown;   // what the person is shown by the run itself
    std::vector<std::string> log_tail;  // the last lines of the back ends' log
    bool session_kept = false;
  } cases[] = {
      {"NoClaudeKey",
       BrainChoice::Kind::Claude,
       [](RunnerRig&) {},
       std::string(brain_text::claude_needs_key),
       std::nullopt,
       {},
       false},
      {"NoGeminiKey",
       BrainChoice::Kind::GeminiLive,
       [](RunnerRig&) {},
       std::string(brain_text::gemini_needs_key),
       std::nullopt,
       {},
       false},
      {"ClaudeCodeCannotStart",
       BrainChoice::Kind::ClaudeCode,
       [](RunnerRig& t) { t.back_ends->start_sentence = "Claude Code is not installed."; },
       std::nullopt,
       "Claude Code is not installed.",
       {},
       false},
      {"ClaudeCodeGoneAfterItsStart",
       BrainChoice::Kind::ClaudeCode,
       [](RunnerRig& t) { t.back_ends->start_makes_no_session = true; },
       std::nullopt,
       std::string(brain_text::claude_code_not_started),
       {},
       false},
      {"CodexGoneAfterItsStart",
       BrainChoice::Kind::Codex,
       [](RunnerRig& t) { t.back_ends->start_makes_no_session = true; },
       std::nullopt,
       std::string(brain_text::codex_not_started),
       {},
       false},
      {"AClaudeCodeTurnFails",
       BrainChoice::Kind::ClaudeCode,
       [](RunnerRig& t) {
         t.back_ends->turns = {{"Claude Code took too long to answer.", {false, "Half", 2, {}}, 0}};
       },
       std::nullopt,
       "Claude Code took too long to answer.",
       {"ask tidy my desktop", "end claude"},
       false},
      {"AnUnfinishedCodexTurn",
       BrainChoice::Kind::Codex,
       [](RunnerRig& t) {
         t.back_ends->turns = {{std::nullopt, {false, "", 1, {}}, 0}};
       },
       std::nullopt,
       std::nullopt,
       {"ask tidy my desktop", "end codex"},
       false},
      {"AFinishedClaudeCodeTurnKeepsItsSession",
       BrainChoice::Kind::ClaudeCode,
       [](RunnerRig&) {},
       std::nullopt,
       std::nullopt,
       {"ask tidy my desktop"},
       true},
      {"TheLocalServerCannotStart",
       BrainChoice::Kind::Local,
       [](RunnerRig& t) { t.back_ends->start_sentence = "llama.cpp could not be started."; },
       "llama.cpp could not be started.",
       std::nullopt,
       {},
       false},
      {"TheLocalServerEnds",
       BrainChoice::Kind::Local,
       [](RunnerRig& t) { t.back_ends->ready_sentence = "The local model ended by itself. Its log is x."; },
       "The local model ended by itself. Its log is x.",
       std::nullopt,
       {},
       false},
      {"StoppedWhileTheLocalModelLoads",
       BrainChoice::Kind::Local,
       [](RunnerRig& t) {
         t.back_ends->loading_checks = 1000;
         t.back_ends->while_loading = [&t] { t.rig.control->live_stop_all(); };
       },
       std::string(),
       std::nullopt,
       {"check local"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig t;
    HostEnv no_claude{"ANTHROPIC_API_KEY", std::nullopt}, no_gemini{"GEMINI_API_KEY", std::nullopt};
    c.setup(t);
    Result<BrainOutcome> got = t.run(c.kind);
    if (c.error) {
      EXPECT_EQ(error_of(got), *c.error);
    } else {
      ASSERT_TRUE(got);
    }
    EXPECT_EQ(t.answer(), c.shown);
    if (!c.log_tail.empty()) {
      ASSERT_GE(t.back_ends->log.size(), c.log_tail.size());
      EXPECT_EQ(std::vector<std::string>(t.back_ends->log.end() - c.log_tail.size(), t.back_ends->log.end()),
                c.log_tail);
    }
    const bool kept =
        t.rig.sessions.claude_code.session || t.rig.sessions.codex.session || t.rig.sessions.local_model;
    EXPECT_EQ(kept, c.session_kept);
  }
}

TEST_F(Runner, AFailedClaudeCodeTurnKeepsWhatStreamedAndTheResumeId) {
  back_ends->turns = {{"Claude Code took too long to answer.", {false, "Half done", 2, {}}, 0},
                      ScriptedBackEnds::Turn{}};
  Result<BrainOutcome> got = run(BrainChoice::Kind::ClaudeCode);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->answer, "Half done");
  EXPECT_EQ(got->steps, 2u);
  EXPECT_EQ(rig.sessions.claude_code.resume_id, "conversation-1");
  ASSERT_TRUE(run(BrainChoice::Kind::ClaudeCode));
  EXPECT_EQ(back_ends->log.back(), "ask tidy my desktop") << "resumed, not primed";
  EXPECT_EQ(back_ends->log[back_ends->log.size() - 3], "start claude answering new resume conversation-1");
}

class RunnerOverMessages : public Runner {
 public:
  ScriptedMessagesServer server;
  HostEnv key{"ANTHROPIC_API_KEY", "sk-ant-test-key"};
  HostEnv address{"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())};

  void answer_with(std::string text) {
    server.push(Script::stream(sse::reply(sse::text_block({std::move(text)}))));
  }
};

TEST_F(RunnerOverMessages, TheClaudeApiAsksTheQuickModelOnlyWhenTheTurnStartsQuick) {
  answer_with("Strong.");
  answer_with("Quick.");
  Result<BrainOutcome> strong = run(BrainChoice::Kind::Claude, "hello");
  Result<BrainOutcome> quick = run(BrainChoice::Kind::Claude, "hello", false, true);
  ASSERT_TRUE(strong && quick);
  EXPECT_EQ(strong->answer, "Strong.");
  EXPECT_EQ(strong->label_suffix, "");
  EXPECT_EQ(quick->label_suffix, " quick");
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body["model"], brain_models::claude_strong);
  EXPECT_EQ(requests[1].body["model"], brain_models::claude_quick);
  EXPECT_EQ(requests[0].target, "/v1/messages");
}

TEST_F(RunnerOverMessages, APlainAddressElsewhereIsRefusedBeforeTheKeyIsSent) {
  HostEnv elsewhere{"SORVEL_CLAUDE_API_ADDRESS", "http://claude.example"};
  Result<BrainOutcome> got = run(BrainChoice::Kind::Claude);
  EXPECT_EQ(error_of(got), brain_text::bad_claude_address);
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(RunnerOverMessages, ALocalModelWithoutAProjectorGetsNoToolsAndTheAnsweringPrompt) {
  back_ends->local_client =
      std::make_shared<const MessagesClient>(MessagesClient{server.address(), std::nullopt, 10s, false});
  back_ends->sees_pictures = false;
  back_ends->loading_checks = 2;
  std::optional<std::string> while_loading;
  back_ends->while_loading = [&] { while_loading = rig.view->snapshot().shown_text; };
  answer_with("Local.");
  Result<BrainOutcome> got = run(BrainChoice::Kind::Local, "hello", true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->answer, "Local.");
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.body["model"], brain_models::local);
  EXPECT_FALSE(request.body.contains("tools"));
  EXPECT_EQ(request.body["system"], build_system_prompt(false));
  EXPECT_EQ(request.body["messages"][0]["content"], "hello") << "no open-windows text without hands";
  EXPECT_EQ(std::count(back_ends->log.begin(), back_ends->log.end(), "check local"), 3);
  EXPECT_TRUE(rig.sessions.local_model && rig.sessions.local_model->ready);
  EXPECT_EQ(while_loading, brain_text::local_loading);
  EXPECT_NE(rig.view->snapshot().shown_text, brain_text::local_loading);
}

}  // namespace
}  // namespace sorvel::testing

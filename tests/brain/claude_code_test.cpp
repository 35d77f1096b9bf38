// The Claude Code child: its command line and tool file, the stream reader,
// the turn's waiting loop, and the life of a kept child.
#include "brain/claude_code.h"

#include <gtest/gtest.h>

#include "brain/child_brain_support.h"
#include "system/files.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = ClaudeEvent::Kind;

TEST(ClaudeArgs, TheWholeCommandLineWithToolsAndAResumeId) {
  const std::string prompt = "Line one \"quoted\"\nline two\\";
  ChildCommand c =
      claude_args(path_from_utf8("C:\\Tools\\claude.exe"), prompt, std::string("sess-1"),
                  path_from_utf8("C:\\Data\\claude-code\\sorvel-tools.json"), brain_session_tools, "low");
  const std::vector<std::string> want = {
      "--print",
      "--output-format",
      "stream-json",
      "--verbose",
      "--input-format",
      "stream-json",
      "--include-partial-messages",
      "--model",
      "sonnet",
      "--effort",
      "low",
      "--tools",
      "",
      "--setting-sources",
      "",
      "--strict-mcp-config",
      "--disable-slash-commands",
      "--no-chrome",
      "--permission-mode",
      "dontAsk",
      "--system-prompt",
      prompt,
      "--mcp-config",
      "C:\\Data\\claude-code\\sorvel-tools.json",
      "--allowedTools",
      "mcp__sorvel__look,mcp__sorvel__act,mcp__sorvel__draw,mcp__sorvel__status,"
      "mcp__sorvel__job",
      "--resume",
      "sess-1"};
  EXPECT_EQ(c.args, want);
  EXPECT_EQ(path_to_utf8(c.program), "C:\\Tools\\claude.exe");
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(c.env, (Env{{"ENABLE_TOOL_SEARCH", "false"}}));
}

TEST(ClaudeArgs, AFileJobsToolsAndNoConfigOrResume) {
  ChildCommand job = claude_args(path_from_utf8("claude.exe"), "p", std::nullopt, path_from_utf8("j.json"),
                                 {"list", "read"}, "medium");
  EXPECT_EQ(job.args[10], "medium");
  EXPECT_EQ(job.args.back(), "mcp__sorvel__list,mcp__sorvel__read");

  ChildCommand bare =
      claude_args(path_from_utf8("claude.exe"), "p", std::nullopt, std::nullopt, {"look"}, "low");
  ASSERT_EQ(bare.args.size(), 22u);
  EXPECT_EQ(bare.args.back(), "p");
  for (const char* absent : {"--mcp-config", "--allowedTools", "--resume"})
    EXPECT_EQ(std::ranges::count(bare.args, std::string(absent)), 0) << absent;
}

TEST(ClaudeToolsConfig, OneLineSortedWithEveryBackslashDoubled) {
  EXPECT_EQ(claude_tools_config(path_from_utf8("C:\\Program Files\\Sorvel\\sorvel.exe"), "50123 00ff"),
            R"({"mcpServers":{"sorvel":{"args":["mcp"],"command":"C:\\Program Files\\Sorvel\\sorvel.exe",)"
            R"("env":{"SORVEL_DOOR":"50123 00ff"},"type":"stdio"}}})");
}

TEST(ClaudeReader, EachLineBecomesOneEvent) {
  struct Row {
    std::string line;
    ClaudeEvent want;
  };
  auto ev = [](K kind, std::string text = {}) {
    ClaudeEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  };
  ClaudeEvent piece = ev(K::ToolInputDelta, "{\"a\"");
  piece.has_piece = true;
  ClaudeEvent start = ev(K::MessageStart);
  start.tokens = 1234 + 10 + 5;
  ClaudeEvent start_bad = ev(K::MessageStart);
  start_bad.tokens = 7;
  ClaudeEvent yes = ev(K::ControlReply);
  yes.success = true;
  const std::string sign_in =
      "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login.";
  const Row rows[] = {
      {R"({"type":"system","subtype":"init","session_id":"abc"})", ev(K::SessionId, "abc")},
      {R"({"type":"system","subtype":"init"})", ev(K::SessionId, "")},
      {R"({"type":"stream_event","event":{"type":"message_start","message":{"usage":)"
       R"({"input_tokens":1234,"cache_read_input_tokens":10,"cache_creation_input_tokens":5}}}})",
       start},
      {R"({"type":"stream_event","event":{"type":"message_start","message":{"usage":)"
       R"({"input_tokens":7,"cache_read_input_tokens":-3,"cache_creation_input_tokens":"9"}}}})",
       start_bad},
      {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi "}}})",
       ev(K::TextDelta, "Hi ")},
      {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":)"
       R"({"type":"input_json_delta","partial_json":"{\"a\""}}})",
       piece},
      {R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text"}}})",
       ev(K::ToolInputDelta)},
      {R"({"type":"stream_event","event":{"type":"message_stop"}})", ev(K::Other)},
      {R"({"type":"stream_event","event":"x"})", ev(K::Other)},
      {R"({"type":"system","subtype":"api_retry","error":{"message":"Rate limit hit"}})",
       ev(K::Retrying, "The limit of your Claude plan is reached. Try again later.")},
      {R"({"type":"system","subtype":"api_error","error":{"isNetworkDown":true,"message":"quota"}})",
       ev(K::Retrying, "I cannot reach Claude. Check the internet connection.")},
      {R"({"type":"system","subtype":"api_retry","error":{"connection":{}},"message":"x"})",
       ev(K::Retrying, "I cannot reach Claude. Check the internet connection.")},
      {R"({"type":"system","subtype":"api_retry","error":{"formatted":"ENOTFOUND api","message":"quota"}})",
       ev(K::Retrying, "Claude Code cannot reach the internet.")},
      {R"({"type":"system","subtype":"retry","message":"invalid api key"})", ev(K::Retrying, sign_in)},
      {R"({"type":"system","subtype":"hook"})", ev(K::Other)},
      {R"({"type":"result","subtype":"success","is_error":false,"result":" Done. "})",
       ev(K::Finished, " Done. ")},
      {R"({"type":"result","subtype":"success"})", ev(K::Finished, "")},
      {R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"})",
       ev(K::Failed, sign_in)},
      {R"({"type":"result","subtype":"error_max_turns","is_error":false,"result":"stopped"})",
       ev(K::Failed, "Claude Code had an error.")},
      {R"({"type":"result","subtype":"error_during_execution","is_error":true})",
       ev(K::Failed, "Claude Code had an error.")},
      {R"({"type":"control_response","response":{"subtype":"success","request_id":"model-haiku"}})", yes},
      {R"({"type":"control_response","response":{"subtype":"error"}})", ev(K::ControlReply)},
      {R"({"type":"assistant","message":{}})", ev(K::Other)},
      {R"({"type":7})", ev(K::Other)},
      {"not json at all", ev(K::Other)},
      {"[1,2]", ev(K::Other)},
      {std::string(200, '[') + std::string(200, ']'), ev(K::Other)},
  };
  std::string all;
  for (const Row& row : rows) all += row.line + "\r\n";
  // The reader meets the lines in three-byte pieces, as a pipe may cut them.
  PieceSource source(all, 3);
  auto [sender, receiver] = make_channel<ClaudeEvent>();
  claude_stream_reader(source, sender);
  sender.reset();
  for (const Row& row : rows) {
    std::optional<ClaudeEvent> got = receiver.recv();
    ASSERT_TRUE(got) << row.line;
    EXPECT_EQ(*got, row.want) << row.line;
  }
  EXPECT_FALSE(receiver.recv());
}

TEST(ClaudeReader, ALineLongerThanTheBufferAndALastLineWithoutItsEnd) {
  const std::string text(20000, 'x');
  PieceSource source(R"({"type":"result","subtype":"success","result":")" + text + "\"}\n" +
                         R"({"type":"system","subtype":"init","session_id":"last"})",
                     8192);
  auto [sender, receiver] = make_channel<ClaudeEvent>();
  claude_stream_reader(source, sender);
  EXPECT_EQ(receiver.recv()->text, text);
  EXPECT_EQ(receiver.recv()->text, "last");
}

TEST(ClaudeErrorWords, TheFirstMatchingGroupDecides) {
  const std::pair<std::string, std::string> rows[] = {
      {"Invalid API key and usage LIMIT reached",
       "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login."},
      {"OAuth token expired",
       "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login."},
      {"Weekly QUOTA used; network slow", "The limit of your Claude plan is reached. Try again later."},
      {"getaddrinfo ENOTFOUND", "Claude Code cannot reach the internet."},
      {"INTERNET gone", "Claude Code cannot reach the internet."},
      {"Something odd", "Claude Code had an error."},
      {"", "Claude Code had an error."},
  };
  for (const auto& [text, sentence] : rows) EXPECT_EQ(claude_error_words(text), sentence) << text;
}

// The waiting loop against events a test hands it, on a clock that moves a
// second with every reading so that the minute limits pass at once.
class ClaudeWait : public ::testing::Test {
 protected:
  ClaudeWait() { fake->clock_step = 1s; }
  Done close_and_run() {
    sender.reset();
    return run();
  }
  Done run() { return wait_claude_answer(observer, receiver, outcome, resume_id, tokens, *fake, 1ms); }
  void send(const std::string& line) { sender.send(claude_event_of_line(line)); }
  static std::string text_delta(const std::string& t) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" +
           t + "\"}}}";
  }
  static std::string message_start(int tokens = 1) {
    return R"({"type":"stream_event","event":{"type":"message_start","message":{"usage":{"input_tokens":)" +
           std::to_string(tokens) + "}}}}";
  }
  static std::string retry(const std::string& message) {
    return R"({"type":"system","subtype":"api_retry","error":{"message":")" + message + "\"}}";
  }
  static std::string result(const std::string& text) {
    return R"({"type":"result","subtype":"success","is_error":false,"result":")" + text + "\"}";
  }

  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  RecordingObserver observer;
  BrainOutcome outcome;
  std::optional<std::string> resume_id = "old";
  std::uint64_t tokens = 0;
  Sender<ClaudeEvent> sender;
  Receiver<ClaudeEvent> receiver;
  void SetUp() override { std::tie(sender, receiver) = make_channel<ClaudeEvent>(); }
};

TEST_F(ClaudeWait, StreamsTextPerMessageAndAnswersWithTheResult) {
  send(R"({"type":"system","subtype":"init","session_id":"s2"})");
  send(message_start(100));
  send(text_delta("Looking "));
  send(text_delta("now"));
  send(message_start(250));
  send(text_delta(" Second"));
  send(result("  Final answer.\\n"));
  ASSERT_TRUE(run());
  EXPECT_EQ(observer.answers, (std::vector<std::string>{"Looking", "Looking now", "Second"}));
  EXPECT_EQ(outcome.answer, "Final answer.");
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.steps, 2u);
  EXPECT_EQ(tokens, 250u);
  EXPECT_EQ(resume_id, "s2");
}

TEST_F(ClaudeWait, TwoRetriesAreShownAndClearedAThirdFails) {
  send(retry("overloaded"));
  send(retry("quota"));
  send(message_start());
  send(result("ok"));
  ASSERT_TRUE(run());
  EXPECT_EQ(observer.doing,
            (std::vector<std::string>{
                "Claude Code had an error. Trying again.",
                "The limit of your Claude plan is reached. Try again later. Trying again.", ""}));

  for (const char* m : {"a", "b", "network down"}) send(retry(m));
  Done third = run();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "Claude Code cannot reach the internet.");
  EXPECT_EQ(resume_id, "old");
}

TEST_F(ClaudeWait, FailuresAndWhatTheyDoToTheResumeId) {
  send(
      R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"})");
  Done failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login.");
  EXPECT_FALSE(resume_id);

  resume_id = "kept";
  send(text_delta("half"));
  Done ended = close_and_run();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "Claude Code ended before it had answered.");
  EXPECT_FALSE(resume_id);
  EXPECT_FALSE(outcome.finished);
}

TEST_F(ClaudeWait, SilenceEndsTheTurnButOnlyWhileNoToolRuns) {
  // A line it does not understand every 30 s keeps the turn alive for
  // minutes. Each empty poll reads the clock twice: one second.
  int polls = 0;
  observer.tool = [&] {
    if (++polls % 30 == 0) send(polls >= 300 ? result("done") : "still thinking");
    return false;
  };
  Done alive = run();
  ASSERT_TRUE(alive) << alive.error();
  EXPECT_GT(fake->clock_now(), 300s);

  // A tool runs for "several minutes", then silence: the minute counts from
  // the tool's end.
  int asks = 0;
  observer.tool = [&] { return ++asks <= 300; };
  const Duration began = fake->clock_now();
  Done quiet = run();
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "Claude Code took too long to answer.");
  EXPECT_GT(fake->clock_now() - began, 300s);
  EXPECT_EQ(resume_id, "old");
}

TEST_F(ClaudeWait, AStopEndsWithoutAnAnswer) {
  observer.stop_after = 2;
  send(text_delta("partial"));
  ASSERT_TRUE(run());
  EXPECT_FALSE(outcome.finished);
  EXPECT_TRUE(outcome.answer.empty());
}

TEST_F(ClaudeWait, DesignNotesFollowTheNewestCompleteGroupOfAStreamedSvg) {
  auto piece = [&](const std::string& json_piece) {
    nlohmann::json line = {{"type", "stream_event"},
                           {"event",
                            {{"type", "content_block_delta"},
                             {"delta", {{"type", "input_json_delta"}, {"partial_json", json_piece}}}}}};
    sender.send(claude_event_of_line(line.dump()));
  };
  sender.send(claude_event_of_line(R"({"type":"stream_event","event":{"type":"content_block_start"}})"));
  piece(R"({"svg":"<svg><g id=\"sky\">)");
  piece(R"(<rect/></g><g id=\"front)");
  piece(R"(-door\"><rect/>)");
  piece(R"(</g>\"})");
  send(result("drawn"));
  ASSERT_TRUE(run());
  EXPECT_EQ(observer.notes, (std::vector<std::string>{"sky", "front door"}));
}

// A kept child's start, reuse, replacement and end.
class ClaudeSessionLife : public ::testing::Test, public ChildBrainRig {
 protected:
  ClaudeSessionLife() {
    slot.platform = fake;
    slot.door = door;
  }
  fs::path folder() const { return data.path() / "claude-code"; }
  fs::path tools_file() const { return folder() / "sorvel-tools.json"; }
  ClaudeCodeSlot slot;
};

TEST_F(ClaudeSessionLife, KeptWhileThePromptAndFlagStayAndTheChildRuns) {
  ASSERT_TRUE(start_claude_session(slot, "prompt", true, seams));
  ASSERT_EQ(peers.starts(), 1u);
  LinePeerRecord first = peers.record(0);
  EXPECT_EQ(first.command.folder, folder());
  EXPECT_EQ(first.command.input, ChildStream::Piped);
  EXPECT_EQ(first.command.output, ChildStream::Piped);
  EXPECT_EQ(first.command.error, ChildStream::Nowhere);
  EXPECT_EQ(first.command.job, ChildJob::Own);
  const std::string config = read_whole_file(tools_file()).value_or("");
  const std::string door_value = config.substr(config.find("\"SORVEL_DOOR\":\"") + 15, 38);
  EXPECT_TRUE(door_admits(door_value));

  ASSERT_TRUE(start_claude_session(slot, "prompt", true, seams));
  EXPECT_EQ(peers.starts(), 1u);

  // A child that ended by itself is replaced, with the newest session id.
  slot.resume_id = "sess-9";
  peers.kill(0);
  ASSERT_TRUE(start_claude_session(slot, "prompt", true, seams));
  ASSERT_EQ(peers.starts(), 2u);
  EXPECT_TRUE(peers.record(0).dropped);
  EXPECT_FALSE(door_admits(door_value));
  const auto args = peers.record(1).command.args;
  EXPECT_EQ(std::vector(args.end() - 2, args.end()), (std::vector<std::string>{"--resume", "sess-9"}));

  // The flag turned off: no tool file, no token, no tool arguments.
  ASSERT_TRUE(start_claude_session(slot, "prompt", false, seams));
  ASSERT_EQ(peers.starts(), 3u);
  EXPECT_FALSE(fs::exists(tools_file()));
  EXPECT_FALSE(door->brain_slot.has_value());
  EXPECT_EQ(std::ranges::count(peers.record(2).command.args, "--mcp-config"), 0);

  ASSERT_TRUE(start_claude_session(slot, "other prompt", false, seams));
  EXPECT_EQ(peers.starts(), 4u);
  end_claude_session(slot);
  EXPECT_FALSE(slot.session);
  EXPECT_TRUE(peers.record(3).dropped);
  EXPECT_EQ(slot.resume_id, "sess-9");
}

TEST_F(ClaudeSessionLife, EveryFailedStartLeavesNoChildTokenOrFile) {
  struct Case {
    std::string label;
    std::function<void(ClaudeSessionLife&)> arrange;
    std::string sentence;
  } cases[] = {
      {"not installed", [](ClaudeSessionLife& t) { t.claude.reset(); }, "Claude Code is not installed."},
      {"start fails", [](ClaudeSessionLife& t) { t.peers.plans.push_back({.start_fails = true}); },
       "Claude Code could not be started."},
      {"no stdin", [](ClaudeSessionLife& t) { t.peers.plans.push_back({.input_piped = false}); },
       "Claude Code could not be started."},
      {"no stdout", [](ClaudeSessionLife& t) { t.peers.plans.push_back({.output_piped = false}); },
       "Claude Code said nothing."},
      {"no own program",
       [](ClaudeSessionLife& t) { t.seams.own_program = [] { return std::optional<fs::path>(); }; },
       "I could not write in my own folder."},
      {"door not listening", [](ClaudeSessionLife& t) { t.door->port = 0; },
       "My tool server is not running."},
      {"no data folder", [](ClaudeSessionLife& t) { t.fake->roaming_dir.reset(); },
       "I could not write in my own folder."},
  };
  for (auto& c : cases) {
    ChildBrainRig::claude = path_from_utf8("C:\\Tools\\claude.exe");
    seams.own_program = [] { return std::optional(path_from_utf8("C:\\sorvel.exe")); };
    door->port = 50123;
    fake->roaming_dir = data.path();
    ASSERT_TRUE(start_claude_session(slot, "old", false, seams)) << c.label;
    const std::size_t before = peers.starts();
    c.arrange(*this);
    Done started = start_claude_session(slot, "new", true, seams);
    ASSERT_FALSE(started) << c.label;
    EXPECT_EQ(started.error(), c.sentence) << c.label;
    EXPECT_FALSE(slot.session) << c.label;
    EXPECT_TRUE(peers.record(before - 1).dropped) << c.label;
    for (std::size_t i = before; i < peers.starts(); ++i) EXPECT_TRUE(peers.record(i).dropped) << c.label;
    EXPECT_FALSE(fs::exists(tools_file())) << c.label;
    EXPECT_FALSE(door->brain_slot.has_value()) << c.label;
  }
}

TEST_F(ClaudeSessionLife, AModelSwitchIsKeptOnlyWhenClaudeConfirmsIt) {
  peers.default_plan.answer = [](const std::string& line) -> std::vector<std::string> {
    if (line.find("\"model\":\"haiku\"") == std::string::npos) return {};
    return {R"({"type":"system","subtype":"init","session_id":"from-switch"})",
            R"({"type":"control_response","response":{"subtype":"success","request_id":"model-haiku"}})"};
  };
  ASSERT_TRUE(start_claude_session(slot, "p", false, seams));
  auto& session = dynamic_cast<RunningClaude&>(*slot.session);

  set_claude_model(slot, "sonnet", 1ms);
  EXPECT_TRUE(peers.lines_read(0).empty());

  set_claude_model(slot, "haiku", 1ms);
  EXPECT_EQ(
      peers.lines_read(0),
      (std::vector<std::string>{
          R"({"request":{"model":"haiku","subtype":"set_model"},"request_id":"model-haiku","type":"control_request"})"}));
  EXPECT_EQ(session.model, "haiku");
  EXPECT_EQ(slot.resume_id, "from-switch");

  // No answer: after five seconds of the clock the old model stays.
  fake->clock_step = 100ms;
  const Duration began = fake->clock_now();
  set_claude_model(slot, "sonnet", 1ms);
  EXPECT_EQ(session.model, "haiku");
  EXPECT_GE(fake->clock_now() - began, 5s);
  EXPECT_LT(fake->clock_now() - began, 6s);
}

TEST_F(ClaudeSessionLife, ATurnWritesTheUserLineAndReadsTheAnswer) {
  peers.default_plan.answer = [](const std::string& line) -> std::vector<std::string> {
    if (!line.starts_with(R"({"message")")) return {};
    return {
        R"({"type":"stream_event","event":{"type":"message_start","message":{"usage":{"input_tokens":42}}}})",
        R"({"type":"result","subtype":"success","result":"Hello there."})"};
  };
  ASSERT_TRUE(start_claude_session(slot, "p", false, seams));
  const std::uint64_t turn = control_rig->start();
  BrainOutcome outcome;
  ASSERT_TRUE(ask_claude_turn(slot, control_rig->control, turn, "two\nlines \"q\"", outcome, 1ms));
  EXPECT_EQ(peers.lines_read(0),
            (std::vector<std::string>{
                R"({"message":{"content":"two\nlines \"q\"","role":"user"},"type":"user"})"}));
  EXPECT_EQ(outcome.answer, "Hello there.");
  EXPECT_EQ(slot.tokens, 42u);

  // A child that died cannot be written to.
  peers.kill(0);
  Done dead = ask_claude_turn(slot, control_rig->control, turn, "again", outcome, 1ms);
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error(), "Claude Code ended before it had answered.");
}

}  // namespace
}  // namespace sorvel::testing

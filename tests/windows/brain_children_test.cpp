// The Claude Code and Codex children as Windows starts them: stand-ins of
// ours placed as claude.exe and codex.exe on PATH record the command line,
// folder, environment and tool file they got, and answer from the test's
// script through real pipes. After each test no child is left running.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "app_run/records.h"
#include "brain/back_ends.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/mod.h"
#include "brain/observer.h"
#include "brain/worker.h"
#include "hands/turn.h"
#include "live/control_fixture.h"
#include "support/temp_folder.h"
#include "system/env.h"
#include "system/files.h"
#include "windows/brain_peers.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BrainChildren : public ::testing::Test {
 protected:
  BrainChildren() {
    fake->roaming_dir = root.path() / "data";
    door->port = 50123;
    seams.own_program = [] { return std::optional(path_from_utf8("C:\\Program Files\\Sorvel\\sorvel.exe")); };
  }
  fs::path bin() const { return peers.bin(); }
  fs::path records() const { return peers.records(); }
  void script(const std::vector<std::pair<std::string, std::string>>& lines) { peers.script(lines); }
  Record record(std::size_t n) { return peers.record(n); }

  TempFolder root{"brain-children"};
  StandInPeers peers{root.path()};
  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<FakePlatform> fake = rig->fake;
  std::shared_ptr<DoorState> door =
      std::make_shared<DoorState>(std::shared_ptr<ControlState>(rig, &rig->control), rig->link);
  BrainChildSeams seams = system_child_seams();
};

TEST_F(BrainChildren, ClaudeGetsItsArgumentsFolderAndEnvironmentWhole) {
  script({{"\"type\":\"user\"", R"({"type":"system","subtype":"init","session_id":"s-1"})"},
          {"\"type\":\"user\"",
           R"({"type":"result","subtype":"success","is_error":false,"result":"Hi there."})"}});
  ClaudeCodeSlot slot;
  slot.platform = fake;
  slot.door = door;
  const std::string prompt = "You are Sorvel.\nSay \"hi\" \\ back.\\";
  ASSERT_TRUE(start_claude_session(slot, prompt, true, seams));
  const Record started = record(0);
  const std::vector<std::string> args = args_of(started);
  ASSERT_GE(args.size(), 26u);
  EXPECT_EQ(args[12], "");  // --tools
  EXPECT_EQ(args[14], "");  // --setting-sources
  EXPECT_EQ(args[21], prompt);
  const fs::path folder = root.path() / "data" / "claude-code";
  EXPECT_EQ(args[23], path_to_utf8(folder / "sorvel-tools.json"));
  EXPECT_EQ(unhex(started.get("folder")), path_to_utf8(folder));
  EXPECT_EQ(started.get("env ENABLE_TOOL_SEARCH"), "false");
  const auto missing = started.all("noenv");
  for (const char* key : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY"})
    EXPECT_NE(std::ranges::find(missing, key), missing.end()) << key;
  const std::string config = unhex(started.get("file"));
  EXPECT_NE(config.find(R"("command":"C:\\Program Files\\Sorvel\\sorvel.exe")"), std::string::npos) << config;

  const std::uint64_t turn = rig->start();
  BrainOutcome outcome;
  ASSERT_TRUE(ask_claude_turn(slot, rig->control, turn, "hello", outcome, 8ms));
  EXPECT_EQ(outcome.answer, "Hi there.");
  EXPECT_EQ(slot.resume_id, "s-1");

  end_claude_session(slot);
  EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(started.get("pid")))));
  EXPECT_FALSE(fs::exists(folder / "sorvel-tools.json"));
  EXPECT_FALSE(door->brain_slot.has_value());
}

TEST_F(BrainChildren, AClaudeThatExitsMidTurnEndsTheTurn) {
  script({{"\"type\":\"user\"", R"({"type":"stream_event","event":{"type":"message_start","message":{}}})"},
          {"\"type\":\"user\"", "!exit"}});
  ClaudeCodeSlot slot;
  slot.platform = fake;
  slot.door = door;
  slot.resume_id = "older";
  ASSERT_TRUE(start_claude_session(slot, "p", false, seams));
  const std::uint64_t turn = rig->start();
  BrainOutcome outcome;
  Done asked = ask_claude_turn(slot, rig->control, turn, "hello", outcome, 8ms);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "Claude Code ended before it had answered.");
  EXPECT_FALSE(slot.resume_id);
  EXPECT_EQ(args_of(record(0)).back(), "older");
  // A child that ended by itself is replaced by the next start.
  ASSERT_TRUE(start_claude_session(slot, "p", false, seams));
  EXPECT_EQ(records_in(records()).size() >= 1, true);
  const Record second = record(1);
  end_claude_session(slot);
  EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(second.get("pid")))));
}

TEST_F(BrainChildren, CodexHandshakesAndAnswersATurnWithItsOwnHome) {
  script({{"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-9"}}})"},
          {"\"turn/start\"", R"({"id":{id},"result":{"turn":{"id":"tu-1"}}})"},
          {"\"turn/start\"", R"({"method":"item/agentMessage/delta","params":{"delta":"Hello "}})"},
          {"\"turn/start\"", R"({"method":"item/agentMessage/delta","params":{"delta":"back."}})"},
          {"\"turn/start\"", R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})"}});
  CodexSlot slot;
  slot.platform = fake;
  slot.door = door;
  const fs::path home = root.path() / "data" / "codex" / "home";

  // Without its own sign-in nothing starts.
  Done unsigned_start = start_codex(slot, "Be brief.\nOnly Sorvel.", true, seams);
  ASSERT_FALSE(unsigned_start);
  EXPECT_EQ(unsigned_start.error(), codex_sign_in_sentence(home));
  EXPECT_TRUE(records_in(records()).empty());
  EXPECT_FALSE(door->brain_slot.has_value());

  std::ofstream(home / "auth.json") << "{}";
  ASSERT_TRUE(start_codex(slot, "Be brief.\nOnly Sorvel.", true, seams));
  const Record started = record(0);
  const std::vector<std::string> args = args_of(started);
  ASSERT_EQ(args.size(), 17u);
  EXPECT_EQ(args[1], R"(developer_instructions="Be brief.\nOnly Sorvel.")");
  EXPECT_EQ(args[3], R"(mcp_servers.sorvel.command="C:\\Program Files\\Sorvel\\sorvel.exe")");
  EXPECT_EQ(args[7], R"(mcp_servers.sorvel.env_vars=["SORVEL_DOOR"])");
  EXPECT_EQ(args.back(), "app-server");
  EXPECT_EQ(started.get("env CODEX_HOME"), path_to_utf8(home));
  // The token reached the child through its environment alone.
  const std::string door_value = started.get("env SORVEL_DOOR");
  ASSERT_TRUE(door_value.starts_with("50123 ")) << door_value;
  for (const std::string& arg : args) EXPECT_EQ(arg.find(door_value.substr(6)), std::string::npos) << arg;
  EXPECT_EQ(unhex(started.get("folder")), path_to_utf8(home.parent_path()));
  const auto missing = started.all("noenv");
  for (const char* key : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "CODEX_API_KEY"})
    EXPECT_NE(std::ranges::find(missing, key), missing.end()) << key;

  auto& session = dynamic_cast<RunningCodex&>(*slot.session);
  EXPECT_EQ(session.thread_id, "th-9");
  const std::uint64_t turn = rig->start();
  RequestObserver observer(*door, rig->control, turn);
  BrainOutcome outcome;
  ASSERT_TRUE(run_codex_turn(observer, session, "hello", outcome));
  EXPECT_EQ(outcome.answer, "Hello back.");
  EXPECT_TRUE(outcome.finished);

  end_codex_session(slot);
  EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(started.get("pid")))));
  EXPECT_FALSE(door->brain_slot.has_value());
}

// The grandchild a stand-in started as it began, once it is listed.
std::uint32_t first_grandchild(const fs::path& records) {
  for (int i = 0; i < 1000; ++i) {
    const std::string listed = read_whole_file(records / "grandchildren.txt").value_or("");
    if (!listed.empty()) return static_cast<std::uint32_t>(std::stoul(listed));
    Sleep(10);
  }
  return 0;
}

// Whatever a brain child starts, a tool of its own say, ends with the
// session, not with Sorvel.
TEST_F(BrainChildren, EndingASessionEndsWhatItsChildStarted) {
  ScopedEnv grandchild("SORVEL_TEST_GRANDCHILD", path_to_utf8(beside_this_program(L"standin_starter.exe")));
  script({{"^", "!spawn"},
          {"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-1"}}})"}});
  fs::create_directories(root.path() / "data" / "codex" / "home");
  std::ofstream(root.path() / "data" / "codex" / "home" / "auth.json") << "{}";
  ClaudeCodeSlot claude;
  claude.platform = fake;
  claude.door = door;
  CodexSlot codex;
  codex.platform = fake;
  codex.door = door;
  struct Case {
    const char* brain;
    std::function<Done()> start;
    std::function<void()> end;
  } cases[] = {
      {"claude code", [&] { return start_claude_session(claude, "p", true, seams); },
       [&] { end_claude_session(claude); }},
      {"codex", [&] { return start_codex(codex, "p", true, seams); }, [&] { end_codex_session(codex); }},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    fs::remove(records() / "grandchildren.txt");
    Done started = c.start();
    ASSERT_TRUE(started) << c.brain << ": " << started.error();
    const auto child = static_cast<std::uint32_t>(std::stoul(record(n).get("pid")));
    const std::uint32_t started_by_it = first_grandchild(records());
    ASSERT_NE(started_by_it, 0u) << c.brain;
    EXPECT_FALSE(process_gone(started_by_it, 200)) << c.brain;
    c.end();
    EXPECT_TRUE(process_gone(child)) << c.brain;
    EXPECT_TRUE(process_gone(started_by_it)) << c.brain;
  }
  EXPECT_TRUE(none_left(L"standin_starter.exe"));
}

// Before the person asks anything, the chosen brain's child already runs.
TEST_F(BrainChildren, TheWarmStartLeavesTheChosenChildRunningBeforeTheFirstRequest) {
  script({{"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-1"}}})"}});
  fs::create_directories(root.path() / "data" / "codex" / "home");
  std::ofstream(root.path() / "data" / "codex" / "home" / "auth.json") << "{}";
  RequestContext context;
  context.control = std::shared_ptr<ControlState>(rig, &rig->control);
  context.door = door;
  context.platform = fake;
  context.answer_only = std::make_shared<std::atomic<bool>>(false);
  context.way = std::make_shared<Way>();
  const char* brains[] = {"claude-code", "codex"};
  for (std::size_t n = 0; n < std::size(brains); ++n) {
    ScopedEnv chosen("SORVEL_BRAIN", brains[n]);
    BrainSessions sessions;
    warm_start(context, sessions);
    const bool kept = n == 0 ? sessions.claude_code.session != nullptr : sessions.codex.session != nullptr;
    ASSERT_TRUE(kept) << brains[n];
    EXPECT_FALSE(process_gone(static_cast<std::uint32_t>(std::stoul(record(n).get("pid"))), 0)) << brains[n];
    sessions.back_ends->end_claude_session(sessions.claude_code);
    sessions.back_ends->end_codex_session(sessions.codex);
    EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(record(n).get("pid"))))) << brains[n];
  }
}

// The stand-ins start Sorvel's real `sorvel mcp` from what their command line
// names, and its calls reach the hands of the request bound to the session.
TEST_F(BrainChildren, ToolCallsOfBothChildrenGoThroughTheDoorIntoTheRequestsHands) {
  seams.own_program = [] { return std::optional(beside_this_program(L"sorvel.exe")); };
  fake->capture = fail("The screen is behind a test's glass.");
  ListeningDoor listening(door);
  const std::uint64_t turn = rig->start();
  auto bind = [&] {
    set_brain_slot(
        *door, turn,
        std::make_shared<Hands>(std::shared_ptr<ControlState>(rig, &rig->control), rig->link, 1024));
  };

  script({{"check the status", "!mcp status"},
          {"check the status",
           R"({"type":"result","subtype":"success","is_error":false,"result":"Status: {mcp}"})"},
          {"look now", "!mcp look"},
          {"look now", R"({"type":"result","subtype":"success","is_error":false,"result":"Look: {mcp}"})"}});
  ClaudeCodeSlot claude;
  claude.platform = fake;
  claude.door = door;
  ASSERT_TRUE(start_claude_session(claude, "p", true, seams));
  // As the runner does once the session runs: its start drew a new token.
  bind();
  BrainOutcome status;
  ASSERT_TRUE(ask_claude_turn(claude, rig->control, turn, "check the status", status, 8ms));
  EXPECT_EQ(status.answer, "Status: Working. No question is waiting.");
  BrainOutcome look;
  ASSERT_TRUE(ask_claude_turn(claude, rig->control, turn, "look now", look, 8ms));
  EXPECT_EQ(look.answer, "Look: Not done. The screen is behind a test's glass.");
  end_claude_session(claude);
  EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(record(0).get("pid")))));

  script({{"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-1"}}})"},
          {"\"turn/start\"", R"({"id":{id},"result":{"turn":{"id":"tu-1"}}})"},
          {"\"turn/start\"", "!mcp look"},
          {"\"turn/start\"", R"({"method":"item/agentMessage/delta","params":{"delta":"Codex saw: {mcp}"}})"},
          {"\"turn/start\"", R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})"}});
  CodexSlot codex;
  codex.platform = fake;
  codex.door = door;
  Result<fs::path> home = write_codex_config(*fake);
  ASSERT_TRUE(home) << home.error();
  std::ofstream(*home / "auth.json") << "{}";
  Done started = start_codex(codex, "p", true, seams);
  ASSERT_TRUE(started) << started.error();
  bind();
  RequestObserver observer(*door, rig->control, turn);
  BrainOutcome seen;
  ASSERT_TRUE(run_codex_turn(observer, dynamic_cast<RunningCodex&>(*codex.session), "look", seen));
  EXPECT_EQ(seen.answer, "Codex saw: Not done. The screen is behind a test's glass.");
  end_codex_session(codex);
  EXPECT_TRUE(none_left(L"sorvel.exe"));
}

// Codex's own questions over real pipes: the stand-in goes on only when each
// answer is the one it must get (a command declined, another server's
// question declined, Sorvel's own accepted).
TEST_F(BrainChildren, CodexQuestionsGetTheirAnswersOverThePipes) {
  script({{"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-2"}}})"},
          {"\"turn/start\"", R"({"id":{id},"result":{"turn":{"id":"tu-2"}}})"},
          {"\"turn/start\"", R"({"id":"ap-1","method":"item/commandExecution/requestApproval","params":{}})"},
          {R"({"id":"ap-1","result":{"decision":"decline"}})",
           R"({"id":"el-1","method":"mcpServer/elicitation/request","params":{"serverName":"other"}})"},
          {R"({"id":"el-1","result":{"action":"decline"}})",
           R"({"id":"el-2","method":"mcpServer/elicitation/request","params":{"serverName":"sorvel"}})"},
          {R"({"id":"el-2","result":{"action":"accept","content":{}}})",
           R"({"method":"item/agentMessage/delta","params":{"delta":"All answered."}})"},
          {R"({"id":"el-2","result":{"action":"accept","content":{}}})",
           R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})"}});
  CodexSlot slot;
  slot.platform = fake;
  slot.door = door;
  Result<fs::path> home = write_codex_config(*fake);
  ASSERT_TRUE(home) << home.error();
  std::ofstream(*home / "auth.json") << "{}";
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  const std::uint64_t turn = rig->start();
  // A wrong answer leaves the stand-in waiting: the turn is then ended
  // rather than left to the test's time limit.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 400 && !done.load(); ++i) Sleep(50);
    if (!done.load()) rig->control.live_finish_turn(turn);
  });
  RequestObserver observer(*door, rig->control, turn);
  BrainOutcome outcome;
  Done ran = run_codex_turn(observer, dynamic_cast<RunningCodex&>(*slot.session), "hello", outcome);
  done.store(true);
  watchdog.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "All answered.");
  end_codex_session(slot);
  EXPECT_TRUE(process_gone(static_cast<std::uint32_t>(std::stoul(record(0).get("pid")))));
}

// The runner ends a child whose turn was stopped, so what it answers after
// the stop never becomes the next request's answer.
TEST_F(BrainChildren, AStoppedTurnsLateAnswerNeverBecomesTheNextAnswer) {
  script({{"first question", "!sleep 3000"},
          {"first question",
           R"({"type":"result","subtype":"success","is_error":false,"result":"Late answer."})"},
          {"second question",
           R"({"type":"result","subtype":"success","is_error":false,"result":"Fresh answer."})"}});
  // What the runner reads of a request: its control, door and platform.
  RequestContext context;
  context.control = std::shared_ptr<ControlState>(rig, &rig->control);
  context.door = door;
  context.platform = fake;
  BrainSessions sessions;
  sessions.back_ends = built_back_ends();
  auto run = [&](const std::string& text, bool stop_it) {
    auto turn = rig->control.live_may_start(false, WatchMode::Ignore, false);
    EXPECT_TRUE(turn.has_value());
    std::thread stopper;
    if (stop_it)
      stopper = std::thread([&, n = records_in(records()).size()] {
        (void)record(n);
        rig->control.live_finish_turn(*turn);
      });
    Result<BrainOutcome> got = run_brain(
        context, sessions, BrainTurnAsk{BrainChoice(BrainChoice::Kind::ClaudeCode), *turn, nullptr, text});
    if (stopper.joinable()) stopper.join();
    rig->control.live_finish_turn(*turn);
    return got;
  };
  Result<BrainOutcome> first = run("first question", true);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->finished);
  const std::uint32_t stopped = static_cast<std::uint32_t>(std::stoul(record(0).get("pid")));
  EXPECT_TRUE(process_gone(stopped));

  Result<BrainOutcome> second = run("second question", false);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->finished);
  EXPECT_EQ(second->answer, "Fresh answer.");
  EXPECT_EQ(records_in(records()).size(), 2u);
  sessions.back_ends->end_claude_session(sessions.claude_code);
}

}  // namespace
}  // namespace sorvel::testing

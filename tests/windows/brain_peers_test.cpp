// The real Claude Code and Codex as Sorvel starts them, not signed in: the
// sentences a person gets, the tool wiring through `sorvel mcp` and a door
// listening on loopback, and nothing left running after. Skipped with one
// line when scripts/setup could not fetch a peer.
#include "windows/brain_peers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app_run/records.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/observer.h"
#include "live/control_fixture.h"
#include "support/scripted_messages_server.h"
#include "support/temp_folder.h"
#include "system/env.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes everything on and keeps the statuses shown.
class KeepingObserver final : public TurnObserver {
 public:
  explicit KeepingObserver(TurnObserver& inner) : inner_(inner) {}
  bool should_stop() override { return inner_.should_stop(); }
  bool tool_running() override { return inner_.tool_running(); }
  void answer_so_far(std::string_view text) override { inner_.answer_so_far(text); }
  void now_doing(std::string_view text) override {
    shown.emplace_back(text);
    inner_.now_doing(text);
  }
  void design_note(std::string_view text) override { inner_.design_note(text); }
  std::vector<std::string> shown;

 private:
  TurnObserver& inner_;
};

class RealPeers : public ::testing::Test {
 protected:
  RealPeers()
      : appdata_("APPDATA", path_to_utf8(root.path())), anthropic_("ANTHROPIC_API_KEY", std::nullopt) {
    seams.own_program = [] { return std::optional(beside_this_program(L"sorvel.exe")); };
  }
  fs::path data() const { return *platform->roaming_data_dir(); }

  TempFolder root{"brain-peers"};
  ScopedEnv appdata_, anthropic_;
  PeerOnPath peer;
  PlatformPtr platform = make_windows_platform();
  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<DoorState> door =
      std::make_shared<DoorState>(std::shared_ptr<ControlState>(rig, &rig->control), rig->link);
  BrainChildSeams seams = system_child_seams();
  CodexSlot slot_{nullptr, std::nullopt, platform, door};
};

TEST_F(RealPeers, ClaudeCodeSaysHowToSignInAndItsToolsComeThroughTheDoor) {
  if (!peer.use("claude-code", SORVEL_PEER_CLAUDE_CODE, L"claude.exe")) GTEST_SKIP() << peer.skip;
  ListeningDoor listening(door);
  ClaudeCodeSlot slot;
  slot.platform = platform;
  slot.door = door;
  ASSERT_TRUE(start_claude_session(slot, "You are Sorvel. Answer in one line.", true, seams));
  auto& session = dynamic_cast<RunningClaude&>(*slot.session);
  const std::uint32_t pid = session.child->process_id();
  const fs::path tools_file = data() / "claude-code" / "sorvel-tools.json";
  const nlohmann::json config =
      nlohmann::json::parse(read_whole_file(tools_file).value_or(""), nullptr, false);
  ASSERT_TRUE(config.is_object()) << path_to_utf8(tools_file);
  const std::string door_value = config["mcpServers"]["sorvel"]["env"]["SORVEL_DOOR"];
  const std::string token = door_value.substr(door_value.find(' ') + 1);

  set_claude_model(slot, "haiku", 8ms);
  EXPECT_EQ(session.model, "haiku") << "no success control_response within 5 s";

  const std::uint64_t turn = rig->start();
  BrainOutcome outcome;
  Done asked = ask_claude_turn(slot, rig->control, turn, "hello", outcome, 8ms);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login.");
  EXPECT_FALSE(slot.resume_id);
  EXPECT_FALSE(process_gone(pid, 0)) << "the child outlives its result until it is ended";

  // Its own `sorvel mcp` showed the session's token and was given the tools.
  ASSERT_TRUE(listening.wrote("\"tools\":[")) << listening.written();
  const std::string written = listening.written();
  for (const char* tool : {"look", "act", "draw", "status", "job"})
    EXPECT_NE(written.find(std::string("\"name\":\"") + tool + "\""), std::string::npos) << tool;
  EXPECT_TRUE(door_admits(door->port, token));

  end_claude_session(slot);
  EXPECT_TRUE(none_left(L"claude.exe"));
  EXPECT_TRUE(none_left(L"sorvel.exe"));
  EXPECT_FALSE(fs::exists(tools_file));
  EXPECT_FALSE(door_admits(door->port, token));
}

TEST_F(RealPeers, CodexAsksForItsOwnSignInAndRetriesBeforeSayingSo) {
  if (!peer.use("codex", SORVEL_PEER_CODEX, L"codex.exe")) GTEST_SKIP() << peer.skip;
  CodexSlot slot;
  slot.platform = platform;
  slot.door = door;
  const fs::path home = data() / "codex" / "home";

  Done unsigned_start = start_codex(slot, "Be brief.", true, seams);
  ASSERT_FALSE(unsigned_start);
  EXPECT_EQ(unsigned_start.error(), codex_sign_in_sentence(home));
  EXPECT_EQ(processes_named(L"codex.exe"), 0);
  EXPECT_FALSE(slot.session);

  // A sign-in file with nothing in it: the peer takes it for a ChatGPT
  // sign-in without a plan. Under Wine it also needs its installation id in
  // place before it starts.
  std::ofstream(home / "auth.json") << "{}";
  std::ofstream(home / "installation_id") << "5b0c7c1e-1f5e-4a8e-9d3a-2f6b8c1d4e7a";
  ListeningDoor listening(door);
  Done started = start_codex(slot, "Be brief.", true, seams);
  ASSERT_TRUE(started) << started.error();
  auto& session = dynamic_cast<RunningCodex&>(*slot.session);
  EXPECT_FALSE(session.thread_id.empty());
  // The tool server is required, so the thread started only after it shook
  // hands through the door.
  EXPECT_NE(listening.written().find("\"serverInfo\""), std::string::npos) << listening.written();

  const std::uint64_t turn = rig->start();
  RequestObserver request(*door, rig->control, turn);
  KeepingObserver observer(request);
  BrainOutcome outcome;
  Done ran = run_codex_turn(observer, session, "hello", outcome);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(),
            "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how.");
  EXPECT_NE(std::ranges::find(observer.shown, "Codex had trouble. Trying again."), observer.shown.end());

  end_codex_session(slot);
  EXPECT_TRUE(none_left(L"codex.exe"));
  EXPECT_TRUE(none_left(L"sorvel.exe"));
}

// Everything the child writes on its output until it ends.
std::string all_output(const ChildCommand& command) {
  Result<HelperChildPtr> child = start_helper_child(command);
  if (!child) return child.error();
  std::unique_ptr<ByteSource> output = (*child)->take_output();
  std::string out;
  char buffer[4096];
  while (output)
    if (const std::size_t got = output->read(buffer, sizeof buffer); got > 0) {
      out.append(buffer, got);
    } else {
      break;
    }
  return out;
}

// The list beside the pin: each feature and whether the program keeps it on.
std::vector<std::pair<std::string, bool>> listed_codex_features() {
  std::string file = "Z:" SORVEL_SOURCE_DIR "/scripts/codex-features.txt";
  std::ranges::replace(file, '/', '\\');
  std::vector<std::pair<std::string, bool>> out;
  std::istringstream lines(read_whole_file(path_from_utf8(file)).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    out.emplace_back(line.substr(0, space),
                     space != std::string::npos && line.substr(space + 1) == "stays-on");
  }
  return out;
}

// The program's own account of its features, run with the home and the
// arguments Sorvel gives it: every feature of the list is off, but the ones
// the list says it keeps on whatever the home says.
TEST_F(RealPeers, CodexsOwnFeatureListShowsItsToolFeaturesOff) {
  if (!peer.use("codex", SORVEL_PEER_CODEX, L"codex.exe")) GTEST_SKIP() << peer.skip;
  Result<fs::path> home = write_codex_config(*platform);
  ASSERT_TRUE(home) << home.error();
  std::optional<fs::path> program = find_codex_exe();
  ASSERT_TRUE(program);
  ChildCommand command = codex_command(
      *program, *home, "Be brief.",
      CodexToolServer{beside_this_program(L"sorvel.exe"), "50123 0123456789abcdef0123456789abcdef"},
      brain_session_tools);
  ASSERT_EQ(command.args.back(), "app-server");
  command.args.back() = "features";
  command.args.push_back("list");
  command.output = ChildStream::Piped;
  command.job = ChildJob::Own;
  const std::string listed = all_output(command);
  std::map<std::string, std::string> state;
  std::istringstream rows(listed);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream words(row);
    std::string name, word, last;
    words >> name;
    while (words >> word) last = word;
    if (!name.empty()) state[name] = last;
  }
  const std::vector<std::pair<std::string, bool>> features = listed_codex_features();
  ASSERT_GE(features.size(), 20u) << "the list beside the pin was not read";
  for (const auto& [name, stays_on] : features) {
    ASSERT_TRUE(state.contains(name)) << name << " is not a feature of the pinned program:\n" << listed;
    EXPECT_EQ(state[name], stays_on ? "true" : "false") << name;
  }
}

// Its answer is what shows that the line was read: Codex drops a line whose
// id is outside the signed 64-bit range without a word.
TEST_F(RealPeers, CodexAnswersTheInterruptThatStopsATurn) {
  if (!peer.use("codex", SORVEL_PEER_CODEX, L"codex.exe")) GTEST_SKIP() << peer.skip;
  const fs::path home = data() / "codex" / "home";
  fs::create_directories(home);
  std::ofstream(home / "auth.json") << "{}";
  std::ofstream(home / "installation_id") << "5b0c7c1e-1f5e-4a8e-9d3a-2f6b8c1d4e7a";
  Done started = start_codex(slot_, "Be brief.", false, seams);
  ASSERT_TRUE(started) << started.error();
  auto& session = dynamic_cast<RunningCodex&>(*slot_.session);
  ASSERT_TRUE(write_codex_message(*session.link.writer, codex_interrupt(session.thread_id, "")));
  std::optional<CodexMessage> answer;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    std::optional<CodexMessage> message = session.link.messages.recv_for(100ms);
    if (message && message->kind == CodexMessage::Kind::Response && message->id == codex_interrupt_id)
      answer = std::move(message);
  }
  EXPECT_TRUE(answer) << "no answer to turn/interrupt";
  end_codex_session(slot_);
  EXPECT_TRUE(none_left(L"codex.exe"));
}

// The names of the tools a model request offers, namespaces joined with a
// dot; those the code runner declares in its description after a ">".
std::set<std::string> offered_tools(const nlohmann::json& request) {
  std::set<std::string> names;
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& tools,
                                                                            const std::string& prefix) {
    if (!tools.is_array()) return;
    for (const nlohmann::json& tool : tools) {
      const std::string name = prefix + tool.value("name", tool.value("type", std::string("?")));
      if (tool.value("type", "") == "namespace") {
        walk(tool["tools"], name + ".");
        continue;
      }
      names.insert(name);
      const std::string about = tool.value("description", "");
      if (tool.value("name", "") != "exec") continue;
      for (std::size_t at = about.find("### `"); at != std::string::npos; at = about.find("### `", at + 5))
        names.insert(name + ">" + about.substr(at + 5, about.find('`', at + 5) - at - 5));
    }
  };
  if (!request.is_object()) return names;
  walk(request.value("tools", nlohmann::json()), "");
  for (const nlohmann::json& item : request.value("input", nlohmann::json()))
    if (item.is_object() && item.value("type", "") == "additional_tools") walk(item["tools"], "");
  return names;
}

// What the model of a Sorvel session is offered: Sorvel's five tools as
// tools of their own, and of Codex's own only what its home cannot turn
// off: the code runner (its host is off, so it fails every call), its wait,
// and the two questions to the person, which Sorvel refuses. The model's
// endpoint is a recording server of the test's.
TEST_F(RealPeers, TheToolsCodexOffersItsModelAreSorvelsButThreeOfItsOwn) {
  if (!peer.use("codex", SORVEL_PEER_CODEX, L"codex.exe")) GTEST_SKIP() << peer.skip;
  ScriptedMessagesServer model;
  for (int i = 0; i < 8; ++i)
    model.push(Script::answer(400, R"({"error":{"message":"recorded","type":"invalid_request_error"}})"));
  const std::string provider = "model_providers.recorder.";
  const std::vector<std::string> to_the_recorder = {
      "-c", R"(model_provider="recorder")",
      "-c", provider + R"(name="recorder")",
      "-c", provider + "base_url=\"http://127.0.0.1:" + std::to_string(model.port()) + "/v1\"",
      "-c", provider + R"(wire_api="responses")",
      "-c", provider + "request_max_retries=0",
      "-c", provider + "stream_max_retries=0"};
  seams.start_child = [&](const ChildCommand& command) {
    ChildCommand changed = command;
    changed.args.insert(changed.args.end() - 1, to_the_recorder.begin(), to_the_recorder.end());
    return start_helper_child(changed);
  };
  const fs::path home = data() / "codex" / "home";
  fs::create_directories(home);
  std::ofstream(home / "auth.json") << "{}";
  std::ofstream(home / "installation_id") << "5b0c7c1e-1f5e-4a8e-9d3a-2f6b8c1d4e7a";
  ListeningDoor listening(door);
  Done started = start_codex(slot_, "Be brief.", true, seams);
  ASSERT_TRUE(started) << started.error();
  const std::uint64_t turn = rig->start();
  RequestObserver observer(*door, rig->control, turn);
  BrainOutcome outcome;
  (void)run_codex_turn(observer, dynamic_cast<RunningCodex&>(*slot_.session), "hello", outcome);
  end_codex_session(slot_);
  EXPECT_TRUE(none_left(L"codex.exe"));

  const std::vector<RecordedRequest> asked = model.requests();
  // Its model list is asked for first.
  const auto turn_request = std::ranges::find_if(
      asked, [](const RecordedRequest& r) { return r.method == "POST" && r.target == "/v1/responses"; });
  ASSERT_NE(turn_request, asked.end()) << "the model was never asked";
  const std::set<std::string> offered = offered_tools(turn_request->body);
  std::string all;
  for (const std::string& name : offered) all += name + " ";
  const std::set<std::string> wanted = {
      "mcp__sorvel.look", "mcp__sorvel.act", "mcp__sorvel.draw", "mcp__sorvel.status", "mcp__sorvel.job",
      // Codex's own, which no setting of the pinned version takes away.
      "functions.exec", "functions.wait", "functions.request_user_input",
      "functions.request_user_input_async",
      // Reachable only through the code runner, whose host is off.
      "functions.exec>apply_patch", "functions.exec>list_mcp_resources",
      "functions.exec>list_mcp_resource_templates", "functions.exec>read_mcp_resource",
      "functions.exec>clock__curr_time"};
  EXPECT_EQ(offered, wanted) << "offered: " << all;
}

}  // namespace
}  // namespace sorvel::testing

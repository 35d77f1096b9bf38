// The real Claude Code and Codex as Sorvel starts them, not signed in: the
// sentences a person gets, the tool wiring through `sorvel mcp` and a door
// listening on loopback, and nothing left running after. Skipped with one
// line when scripts/setup could not fetch a peer.
#include "windows/brain_peers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app_run/records.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/observer.h"
#include "live/control_fixture.h"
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

}  // namespace
}  // namespace sorvel::testing

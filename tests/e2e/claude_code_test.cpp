// `sorvel do` on Claude Code as a person runs it: the real claude.exe, not
// signed in, gives the sentence that says how and is gone after; a stand-in
// claude.exe of ours calls a tool through Sorvel's own `sorvel mcp` and the
// app's door, and its answer is printed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/running_sorvel.h"
#include "system/env.h"
#include "windows/brain_peers.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

class ClaudeCodeDo : public DataFolders {
 protected:
  ClaudeCodeDo() : DataFolders("claude-code") {}

  ProgramRun run(const std::filesystem::path& bin, const std::wstring& args) {
    return run_program(beside_this_program(L"sorvel.exe"), args,
                       {{"SORVEL_BRAIN", "claude-code"},
                        {"SORVEL_WAY", std::nullopt},
                        {"SORVEL_PRIVATE", std::nullopt},
                        {"ANTHROPIC_API_KEY", std::nullopt},
                        {"SORVEL_TEST_PEER_SCRIPT", path_to_utf8(outputs.path() / "script.txt")},
                        {"SORVEL_TEST_PEER_RECORDS", path_to_utf8(outputs.path())},
                        {"PATH", path_to_utf8(bin) + ";" + env_var("PATH").value_or("")}},
                       180000);
  }
};

TEST_F(ClaudeCodeDo, TheRealClaudeCodeNotSignedInSaysHowAndIsGoneAfter) {
  FetchedPeer peer = fetched_peer("claude-code", SORVEL_PEER_CLAUDE_CODE, L"claude.exe");
  if (!peer.skip.empty()) GTEST_SKIP() << peer.skip;
  ProgramRun r = run(peer.folder, L"do \"hello\"");
  ASSERT_TRUE(r.started);
  EXPECT_NE(
      (r.out + r.err).find("Claude Code is not signed in. Open a terminal, run \"claude\" and type /login."),
      std::string::npos)
      << r.out << r.err;
  EXPECT_TRUE(none_left(L"claude.exe"));
  EXPECT_TRUE(none_left(L"sorvel.exe"));
}

TEST_F(ClaudeCodeDo, AStandInsToolCallGoesThroughTheDoorAndItsAnswerIsPrinted) {
  TempFolder bin("claude-code-bin");
  std::filesystem::copy_file(beside_this_program(L"standin_claude.exe"), bin.path() / "claude.exe");
  ASSERT_TRUE(write_file_flushed(
      outputs.path() / "script.txt",
      "\"type\":\"user\"\t!mcp status\n"
      "\"type\":\"user\"\t{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"e2e-1\"}\n"
      "\"type\":\"user\"\t{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
      "\"result\":\"The tool said: {mcp}\"}\n"));
  ProgramRun r = run(bin.path(), L"do \"how are you doing\"");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("Sorvel: The tool said: Working. No question is waiting.\n"), std::string::npos)
      << r.out << r.err;
  EXPECT_TRUE(none_left(L"claude.exe"));
  EXPECT_TRUE(none_left(L"sorvel.exe"));
}

}  // namespace
}  // namespace sorvel::testing

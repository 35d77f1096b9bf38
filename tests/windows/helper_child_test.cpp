// Helper children on Windows: their pipes, their folder, and an environment
// without the brains' and voice services' keys.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include "system/files.h"
#include "system/helper_child.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

std::string all_output(HelperChild& child) {
  std::string out;
  std::array<char, 1> one{};
  while (child.read_exact(one)) out.push_back(one[0]);
  return out;
}

TEST(HelperChildTest, RunsInItsFolderWithoutTheKeys) {
  TempFolder folder;
  ScopedEnv a("ANTHROPIC_API_KEY", "sk-secret-a"), b("ANTHROPIC_AUTH_TOKEN", "secret-b"),
      c("OPENAI_API_KEY", "secret-c"), d("CODEX_API_KEY", "secret-d"), e("GEMINI_API_KEY", "secret-e"),
      f("SARVAM_API_KEY", "secret-f"), kept("SORVEL_TEST_KEPT", "still-here");
  const std::filesystem::path cmd = L"C:\\windows\\system32\\cmd.exe";
  auto env = start_helper_child(ChildCommand{
      cmd, {"/c", "set"}, ChildStream::Nowhere, ChildStream::Piped, ChildStream::Nowhere, std::nullopt});
  ASSERT_TRUE(env) << env.error();
  EXPECT_TRUE((*env)->has_output_pipe());
  EXPECT_FALSE((*env)->has_input_pipe());
  const std::string vars = all_output(**env);
  EXPECT_NE(vars.find("SORVEL_TEST_KEPT=still-here"), std::string::npos) << vars;
  EXPECT_EQ(vars.find("secret"), std::string::npos) << vars;

  auto where = start_helper_child(ChildCommand{
      cmd, {"/c", "cd"}, ChildStream::Nowhere, ChildStream::Piped, ChildStream::Nowhere, folder.path()});
  ASSERT_TRUE(where) << where.error();
  std::string line = all_output(**where);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  EXPECT_EQ(std::filesystem::equivalent(path_from_utf8(line), folder.path()), true) << line;
}

TEST(HelperChildTest, DroppingItEndsTheChildAndAMissingProgramIsASentence) {
  auto child = start_helper_child(ChildCommand{L"C:\\windows\\system32\\cmd.exe",
                                               {},
                                               ChildStream::Piped,
                                               ChildStream::Piped,
                                               ChildStream::Nowhere,
                                               std::nullopt});
  ASSERT_TRUE(child) << child.error();
  const DWORD pid = (*child)->process_id();
  EXPECT_FALSE((*child)->has_ended());
  child->reset();
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
  }
  TempFolder empty;
  auto missing = start_helper_child(ChildCommand{empty.path() / L"none.exe",
                                                 {},
                                                 ChildStream::Nowhere,
                                                 ChildStream::Nowhere,
                                                 ChildStream::Nowhere,
                                                 std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Windows could not start none.exe.");
}

}  // namespace
}  // namespace sorvel

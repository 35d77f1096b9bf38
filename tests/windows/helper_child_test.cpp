// Helper children on Windows: their pipes, their folder, and an environment
// without the brains' and voice services' keys.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "system/files.h"
#include "system/helper_child.h"
#include "system/windows/child.h"
#include "system/windows/child_job.h"
#include "system/windows/unique_handle.h"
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

// The stand-in starter's first line: the process id of the grandchild it
// started as the first thing it did.
std::uint32_t grandchild_of(const std::function<bool(char&)>& next) {
  std::string line;
  for (char ch = 0; next(ch) && ch != '\n';) line.push_back(ch);
  return line.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(line));
}

bool ends_within(std::uint32_t pid, DWORD ms) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0;
}

void end_process_of(std::uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;
  TerminateProcess(process.get(), 1);
  WaitForSingleObject(process.get(), 5000);
}

// In a job of its own a child takes what it started with it when it is
// dropped; in the app's job alone that lives until Sorvel ends. Both are in
// the app's job.
TEST(HelperChildJobs, WhatAChildStartedEndsWithItWhenItHasAJobOfItsOwn) {
  struct Case {
    ChildJob job;
    bool grandchild_ends;
  } cases[] = {{ChildJob::Own, true}, {ChildJob::App, false}};
  for (const Case& c : cases) {
    ChildCommand command{testing::beside_this_program(L"standin_starter.exe"),
                         {},
                         ChildStream::Piped,
                         ChildStream::Piped,
                         ChildStream::Nowhere,
                         std::nullopt};
    command.job = c.job;
    auto child = start_helper_child(command);
    ASSERT_TRUE(child) << child.error();
    const std::uint32_t grandchild = grandchild_of([&](char& ch) {
      std::array<char, 1> one{};
      if (!(*child)->read_exact(one)) return false;
      ch = one[0];
      return true;
    });
    ASSERT_NE(grandchild, 0u);
    EXPECT_EQ(process_in_child_job((*child)->process_id()), true);
    EXPECT_EQ(process_in_child_job(grandchild), true);
    EXPECT_FALSE(ends_within(grandchild, 0));
    child->reset();
    EXPECT_EQ(ends_within(grandchild, 5000), c.grandchild_ends) << static_cast<int>(c.job);
    end_process_of(grandchild);
  }
}

// The system puts the child into its jobs as it makes the process, so the
// grandchild it starts before anything else is in them too, and closing the
// inner job ends both.
TEST(HelperChildJobs, AGrandchildStartedAtTheChildsFirstInstructionIsInItsJobs) {
  UniqueHandle own = make_kill_on_close_job();
  ASSERT_TRUE(own);
  HANDLE app = child_process_job();
  ASSERT_TRUE(app);
  std::optional<Pipe> out = make_pipe();
  ASSERT_TRUE(out);
  ChildSpec spec;
  spec.program = testing::beside_this_program(L"standin_starter.exe");
  spec.output = out->write.get();
  spec.jobs = {app, own.get()};
  std::optional<StartedChild> child = start_child(spec);
  ASSERT_TRUE(child);
  out->write.reset();
  const std::uint32_t grandchild = grandchild_of([&](char& ch) {
    DWORD got = 0;
    return ReadFile(out->read.get(), &ch, 1, &got, nullptr) && got == 1;
  });
  ASSERT_NE(grandchild, 0u);
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, grandchild));
  ASSERT_TRUE(process);
  for (HANDLE job : {app, own.get()}) {
    BOOL in = FALSE;
    ASSERT_TRUE(IsProcessInJob(process.get(), job, &in));
    EXPECT_TRUE(in);
  }
  own.reset();
  EXPECT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(child->process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  end_process_of(grandchild);
}

}  // namespace
}  // namespace sorvel

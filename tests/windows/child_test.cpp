// Children started by Sorvel: the one start helper, the kill-on-close job,
// the search path and the PowerShell runner, against a stand-in PowerShell
// of ours and against Wine's own one (which prints nothing).
#include "system/windows/child.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "system/env.h"
#include "system/files.h"
#include "system/helper_child.h"
#include "system/powershell_scripts.h"
#include "system/search_path.h"
#include "system/windows/child_job.h"
#include "system/windows/powershell.h"
#include "system/windows/windows_platform.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ScopedEnv;
using testing::StandInPowerShell;
using testing::TempFolder;
using testing::WatchedHandle;

std::string read_text(const std::filesystem::path& p) {
  return read_whole_file(p).value_or("");
}

bool wait_for(const std::function<bool()>& ready,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Sleep(10);
  }
  return true;
}

TEST(ChildStartTest, OnlyItsOwnHandlesReachTheChild) {
  StandInPowerShell ps;
  WatchedHandle watched;
  // Started the old way, with every inheritable handle, the child holds it:
  // so the check below can tell.
  testing::ProgramRun leaky = testing::run_program(
      powershell_program(), L"-NoProfile -NonInteractive -Command \"" +
                                to_wide(std::string(powershell_prologue)) + L"Get-StartApps\"");
  ASSERT_TRUE(leaky.started);
  auto output = run_powershell(start_apps_script, {});
  ASSERT_TRUE(output) << output.error();
  auto records = ps.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].get("leaked"), "yes");
  EXPECT_EQ(records[1].get("leaked"), "no");
}

BOOL WINAPI refuse_attribute(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

TEST(ChildStartTest, ARefusedHandleListIsAFailedStartNotALeakyOne) {
  StandInPowerShell ps;
  replace_update_attribute_for_tests(&refuse_attribute);
  auto refused = run_powershell(start_apps_script, {});
  auto zip = run_zip_script(zip_script, "a", "b.zip", [] { return false; });
  replace_update_attribute_for_tests(nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "I could not ask Windows about that.");
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error(), "Windows could not do that zip action.");
  EXPECT_TRUE(ps.records().empty());
  // And with Windows' own call back, the same start works.
  EXPECT_TRUE(run_powershell(start_apps_script, {}));
  EXPECT_EQ(ps.records().size(), 1u);
}

TEST(ChildStartTest, EnvironmentChangesSetAndRemoveWithoutLetterCase) {
  ScopedEnv keep("SORVEL_TEST_KEEP", "kept");
  ScopedEnv drop("SORVEL_TEST_DROP", "dropped");
  std::wstring block = child_environment({{"sorvel_test_drop", std::nullopt}, {"SORVEL_TEST_NEW", "a=b;c"}});
  std::vector<std::wstring> entries;
  for (const wchar_t* p = block.c_str(); *p; p += wcslen(p) + 1) entries.emplace_back(p);
  auto has = [&](const std::wstring& e) {
    return std::find(entries.begin(), entries.end(), e) != entries.end();
  };
  EXPECT_TRUE(has(L"SORVEL_TEST_KEEP=kept"));
  EXPECT_TRUE(has(L"SORVEL_TEST_NEW=a=b;c"));
  for (const auto& e : entries) EXPECT_NE(e.rfind(L"SORVEL_TEST_DROP=", 0), 0u);
  EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
}

TEST(PowerShellTest, CommandLineAndValuesOnlyInVariables) {
  StandInPowerShell ps;
  EXPECT_EQ(powershell_prologue.size(), 126u);
  ChildSpec spec = powershell_command(known_folder_script, {{"SORVEL_NAME", "Desktop"}});
  EXPECT_EQ(spec.program, std::filesystem::path(path_from_utf8(*env_var("SystemRoot"))) / L"System32" /
                              L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
  ASSERT_EQ(spec.args.size(), 4u);
  EXPECT_EQ(spec.args[3], std::string(powershell_prologue) + std::string(known_folder_script));
  EXPECT_EQ(spec.creation_flags, static_cast<DWORD>(CREATE_NO_WINDOW));

  // A value that PowerShell would run if it were part of the script.
  const std::string hostile = "x\"; $(Remove-Item C:\\ -Recurse); 'a;b' `n";
  ps.answer("known-folder", "out", "C:\\Users\\ana\\Desktop\r\n");
  auto out = run_powershell(known_folder_script, {{"SORVEL_NAME", hostile}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "C:\\Users\\ana\\Desktop\r\n");
  auto records = ps.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].get("script"), "known-folder");
  EXPECT_EQ(records[0].get("env SORVEL_NAME"), hostile);

  // Every script of the catalogue is the text PowerShell is given.
  for (auto script : {start_apps_script, window_selection_script, desktop_selection_script,
                      known_folder_script, zip_script, unzip_script})
    ASSERT_TRUE(run_powershell(script, {}));
  records = ps.records();
  ASSERT_EQ(records.size(), 7u);
  const char* names[] = {"start-apps", "window-selection", "desktop-selection", "known-folder", "zip",
                         "unzip"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(records[i + 1].get("script"), names[i]);
}

TEST(PowerShellTest, OutputIsTakenWhateverTheExitCodeAndBadBytesBecomeReplacements) {
  StandInPowerShell ps;
  ps.answer("start-apps", "out", "Notepad\tnotepad\n\xff\xfe ok");
  ps.answer("start-apps", "code", "1");
  auto out = run_powershell(start_apps_script, {});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "Notepad\tnotepad\n\xEF\xBF\xBD\xEF\xBF\xBD ok");
  // A failed script that printed nothing gives empty text, not a message.
  ps.answer("start-apps", "out", "");
  out = run_powershell(start_apps_script, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "");
}

TEST(PowerShellTest, WithoutPowerShellTheAskFails) {
  TempFolder empty;
  ScopedEnv root("SystemRoot", path_to_utf8(empty.path()));
  auto out = run_powershell(start_apps_script, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "I could not ask Windows about that.");
  ScopedEnv unset("SystemRoot", std::nullopt);
  EXPECT_EQ(powershell_program(),
            std::filesystem::path(L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
}

TEST(PowerShellTest, WinesOwnPowerShellPrintsNothing) {
  ScopedEnv root("SystemRoot", "C:\\windows");
  auto out = run_powershell(start_apps_script, {});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "");
}

TEST(ZipScriptTest, ListLimitExitCodeAndVariables) {
  StandInPowerShell ps;
  const std::string at_limit(30000, 'a');
  ASSERT_TRUE(run_zip_script(zip_script, at_limit, L"C:\\out\\x.zip", [] { return false; }));
  auto over = run_zip_script(zip_script, at_limit + "a", L"C:\\out\\x.zip", [] { return false; });
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Those are too many files for one zip.");
  auto records = ps.records();
  ASSERT_EQ(records.size(), 1u);  // the refused one never started
  EXPECT_EQ(records[0].get("env SORVEL_FROM"), at_limit);
  EXPECT_EQ(records[0].get("env SORVEL_TO"), "C:\\out\\x.zip");

  ps.answer("unzip", "code", "2");
  auto failed = run_zip_script(unzip_script, "C:\\a.zip", L"C:\\out", [] { return false; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Windows could not do that zip action.");
}

TEST(ZipScriptTest, AStopKillsPowerShell) {
  StandInPowerShell ps;
  ps.answer("zip", "wait", "");
  std::atomic<int> asked{0};
  auto stopped = run_zip_script(zip_script, "C:\\a.txt", L"C:\\a.zip", [&] {
    ++asked;
    return std::filesystem::exists(ps.answers() / L"zip.waiting");
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Stopped.");
  EXPECT_GE(asked.load(), 1);
}

TEST(SearchPathTest, FindsTheFirstProgramFileInAbsoluteFolders) {
  TempFolder a, b, c;
  std::filesystem::create_directories(a.path() / L"tool.exe");  // a folder of that name does not count
  ASSERT_TRUE(write_file_flushed(b.path() / L"tool.exe", "MZ"));
  ASSERT_TRUE(write_file_flushed(c.path() / L"tool.exe", "MZ"));
  // A relative entry that would find it first.
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  SetCurrentDirectoryW(c.path().c_str());
  ScopedEnv path("PATH", ".;relative\\dir;" + path_to_utf8(a.path()) + ";;\"" + path_to_utf8(b.path()) +
                             "\";" + path_to_utf8(c.path()));
  auto found = find_on_path("tool");
  SetCurrentDirectoryW(here);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, b.path() / L"tool.exe");
  EXPECT_FALSE(find_on_path("missing"));
  ScopedEnv unset("PATH", std::nullopt);
  EXPECT_FALSE(find_on_path("tool"));
}

// Run by ChildJobTest in a process of its own, which it then kills.
TEST(ChildJobHelper, PutsAWaitingChildIntoTheJob) {
  auto folder = env_var("JOB_HELPER_DIR");
  if (!folder) GTEST_SKIP() << "only as ChildJobTest's helper";
  ChildSpec spec;
  spec.program = testing::beside_this_program(L"standin_window.exe");
  spec.args = {"Sorvel job child", "102030", "50", "50", "200", "150"};
  auto child = start_child(spec);
  ASSERT_TRUE(child);
  PlatformPtr p = make_windows_platform();
  ASSERT_TRUE(p->add_child_to_job(ChildProcessRef{reinterpret_cast<std::uintptr_t>(child->process.get())}));
  ASSERT_TRUE(write_file_flushed(path_from_utf8(*folder) / L"child.txt", std::to_string(child->process_id)));
  Sleep(INFINITE);
}

TEST(ChildJobTest, AChildEndsWhenItsParentIsKilled) {
  TempFolder folder;
  ChildSpec helper;
  helper.program = testing::beside_this_program(L"windows_tests.exe");
  helper.args = {"--gtest_filter=ChildJobHelper.*"};
  helper.env = {{"JOB_HELPER_DIR", path_to_utf8(folder.path())}};
  auto started = start_child(helper);
  ASSERT_TRUE(started);
  const auto pid_file = folder.path() / L"child.txt";
  ASSERT_TRUE(wait_for([&] { return !read_text(pid_file).empty(); }, std::chrono::seconds(60)));
  const DWORD child_id = static_cast<DWORD>(std::stoul(read_text(pid_file)));
  UniqueHandle child(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child_id));
  ASSERT_TRUE(child);
  EXPECT_EQ(WaitForSingleObject(child.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(started->process.get(), 9);
  const DWORD ended = WaitForSingleObject(child.get(), 10000);
  if (ended != WAIT_OBJECT_0) TerminateProcess(child.get(), 0);
  EXPECT_EQ(ended, static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(ChildJobTest, WindowsOfAJobChildAreSorvelsOwn) {
  PlatformPtr p = make_windows_platform();
  ChildSpec spec;
  spec.program = testing::beside_this_program(L"standin_window.exe");
  spec.args = {"Sorvel own child", "203040", "60", "60", "200", "150"};
  auto child = start_child(spec);
  ASSERT_TRUE(child);
  HWND window = nullptr;
  wait_for([&] {
    window = FindWindowW(nullptr, L"Sorvel own child");
    return window != nullptr;
  });
  ASSERT_NE(window, nullptr);
  const std::string id = std::to_string(reinterpret_cast<std::uintptr_t>(window));
  EXPECT_FALSE(p->is_own_window(id));
  EXPECT_TRUE(p->add_child_to_job(ChildProcessRef{reinterpret_cast<std::uintptr_t>(child->process.get())}));
  EXPECT_TRUE(p->is_own_window(id));
  EXPECT_FALSE(p->add_child_to_job(ChildProcessRef{0}));
  TerminateProcess(child->process.get(), 0);
  WaitForSingleObject(child->process.get(), 5000);
}

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

TEST(HelperChildTest, PipesBothWaysAndEndsWithItsHolder) {
  testing::TempFolder folder;
  ChildCommand command{testing::beside_this_program(L"standin_echo.exe"),
                       {"folder"},
                       ChildStream::Piped,
                       ChildStream::Piped,
                       ChildStream::Nowhere,
                       folder.path()};
  auto started = start_helper_child(command);
  ASSERT_TRUE(started) << started.error();
  HelperChildPtr child = std::move(*started);
  EXPECT_TRUE(child->has_input_pipe());
  EXPECT_TRUE(child->has_output_pipe());
  EXPECT_FALSE(child->has_ended());
  const std::string where = path_to_utf8(folder.path()) + "\n";
  std::string first(where.size(), '\0');
  ASSERT_TRUE(child->read_exact(first));
  EXPECT_EQ(first, where);
  // Less than a pipe's buffer, so the echo never waits for our reads.
  const std::string frame(2000, 'f');
  ASSERT_TRUE(child->write_all(frame));
  std::string back(frame.size(), '\0');
  ASSERT_TRUE(child->read_exact(back));
  EXPECT_EQ(back, frame);

  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, child->process_id()));
  ASSERT_TRUE(process);
  child.reset();  // dropping it ends the child
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(HelperChildTest, AnOutputThatEndsEarlyIsAnErrorAndAMissingProgramASentence) {
  // With its input on NUL the echo ends at once, having sent nothing.
  ChildCommand command{testing::beside_this_program(L"standin_echo.exe"),
                       {},
                       ChildStream::Nowhere,
                       ChildStream::Piped,
                       ChildStream::Nowhere,
                       std::nullopt};
  auto started = start_helper_child(command);
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE((*started)->has_input_pipe());
  EXPECT_FALSE((*started)->write_all("x"));
  std::string one(1, '\0');
  EXPECT_FALSE((*started)->read_exact(one));

  ChildCommand missing{L"C:\\no\\such\\program.exe", {},          ChildStream::Piped, ChildStream::Piped,
                       ChildStream::Nowhere,         std::nullopt};
  auto none = start_helper_child(missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Windows could not start program.exe.");
}

}  // namespace
}  // namespace sorvel

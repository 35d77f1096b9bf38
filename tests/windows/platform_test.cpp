// The Windows platform's small services against the real system (Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "system/env.h"
#include "system/files.h"
#include "system/random.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

TEST(WindowsPlatformTest, FixedAnswers) {
  PlatformPtr p = make_windows_platform();
  EXPECT_EQ(p->platform_name(), "Windows");
  EXPECT_TRUE(p->capabilities().may_act());
  EXPECT_TRUE(p->capabilities().background_built);
  EXPECT_EQ(p->ui_font(), "Segoe UI");
  EXPECT_EQ(p->main_modifier_name(), "ctrl");
  EXPECT_TRUE(p->voice_id_available());
  EXPECT_NE(p->file_shell(), nullptr);
}

TEST(WindowsPlatformTest, ClockIsMonotonicAcrossThreadsAndSleepWaits) {
  PlatformPtr p = make_windows_platform();
  Duration a = p->clock_now();
  Duration from_thread{};
  std::thread([&] { from_thread = p->clock_now(); }).join();
  Duration b = p->clock_now();
  EXPECT_LE(a, from_thread);
  EXPECT_LE(from_thread, b);
  Duration before = p->clock_now();
  p->sleep(std::chrono::milliseconds(30));
  EXPECT_GE(p->clock_now() - before, std::chrono::milliseconds(29));
}

TEST(WindowsPlatformTest, UnixSecondsFromFileTime) {
  struct Case {
    std::uint64_t file_time;
    std::uint64_t seconds;
  } cases[] = {
      {0, 0},                                       // 1601
      {116444736000000000ULL - 1, 0},               // just before 1970
      {116444736000000000ULL, 0},                   // 1970-01-01
      {116444736000000000ULL + 9999999, 0},         // the remainder is dropped
      {116444736000000000ULL + 10000000, 1},
      {116444736000000000ULL + 17000000000000000ULL, 1700000000},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_seconds_from_file_time(c.file_time), c.seconds) << c.file_time;
  PlatformPtr p = make_windows_platform();
  EXPECT_GT(p->unix_time(), 1600000000u);
  auto tod = p->local_time_of_day();
  ASSERT_TRUE(tod.has_value());
  EXPECT_LT(*tod, 86400u);
}

TEST(WindowsPlatformTest, DataFoldersFollowTheEnvironment) {
  PlatformPtr p = make_windows_platform();
  {
    ScopedEnv appdata("APPDATA", "C:\\Users\\ana\\AppData\\Roaming");
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
    EXPECT_EQ(path_to_utf8(*p->roaming_data_dir()), "C:\\Users\\ana\\AppData\\Roaming\\Sorvel");
    EXPECT_EQ(path_to_utf8(*p->local_data_dir()), "C:\\Users\\ana\\AppData\\Local\\Sorvel");
  }
  {
    ScopedEnv appdata("APPDATA", std::nullopt);
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    EXPECT_FALSE(p->roaming_data_dir().has_value());
    EXPECT_FALSE(p->local_data_dir().has_value());
  }
}

TEST(WindowsPlatformTest, ProgramFoldersInOrderWithDuplicates) {
  PlatformPtr p = make_windows_platform();
  const char* vars[] = {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                        "ProgramData", "APPDATA", "LOCALAPPDATA"};
  std::vector<std::unique_ptr<ScopedEnv>> envs;
  for (const char* v : vars) envs.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  envs.push_back(std::make_unique<ScopedEnv>("SystemRoot", "C:\\Windows"));
  envs.push_back(std::make_unique<ScopedEnv>("windir", "C:\\Windows"));
  envs.push_back(std::make_unique<ScopedEnv>("ProgramData", "C:\\ProgramData"));
  std::vector<std::string> got;
  for (const auto& f : p->program_folders()) got.push_back(path_to_utf8(f));
  EXPECT_EQ(got, (std::vector<std::string>{"C:\\Windows", "C:\\Windows", "C:\\ProgramData"}));
}

TEST(WindowsPlatformTest, ClipboardTakesUnicodeText) {
  PlatformPtr p = make_windows_platform();
  const std::string text = "Hello বাংলা 😀\r\nline two";
  ASSERT_TRUE(p->set_clipboard_text(text));
  EXPECT_EQ(testing::read_clipboard_text(), text);
  ASSERT_TRUE(p->set_clipboard_text(""));
  EXPECT_EQ(testing::read_clipboard_text(), "");
}

TEST(WindowsPlatformTest, ClipboardHeldBrieflyByAnotherIsStillSet) {
  PlatformPtr p = make_windows_platform();
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    // OpenClipboard(nullptr) belongs to the thread that opened it.
    OpenClipboard(nullptr);
    SetEvent(opened);
    Sleep(100);
    CloseClipboard();
  });
  WaitForSingleObject(opened, 5000);
  Done r = p->set_clipboard_text("after the wait");
  holder.join();
  CloseHandle(opened);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::read_clipboard_text(), "after the wait");
}

TEST(WindowsPlatformTest, EnvironmentVariablesAsText) {
  ScopedEnv set("SORVEL_TEST_VALUE", "  ক খ  ");
  EXPECT_EQ(env_var("SORVEL_TEST_VALUE"), "  ক খ  ");
  ScopedEnv empty("SORVEL_TEST_EMPTY", "");
  EXPECT_EQ(env_var("SORVEL_TEST_EMPTY"), "");
  ScopedEnv unset("SORVEL_TEST_UNSET", std::nullopt);
  EXPECT_EQ(env_var("SORVEL_TEST_UNSET"), std::nullopt);
  // A lone surrogate is not valid Unicode: it counts as unset.
  wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  SetEnvironmentVariableW(L"SORVEL_TEST_BROKEN", broken);
  EXPECT_EQ(env_var("SORVEL_TEST_BROKEN"), std::nullopt);
  SetEnvironmentVariableW(L"SORVEL_TEST_BROKEN", nullptr);
}

TEST(WindowsFilesTest, ReadWriteReplaceAndTheKindsOfFailure) {
  TempFolder dir;
  auto file = dir.path() / L"näme ভ.txt";
  ASSERT_TRUE(write_file_flushed(file, "first"));
  EXPECT_EQ(read_whole_file(file).value(), "first");
  auto next = dir.path() / L"next.txt";
  ASSERT_TRUE(write_file_flushed(next, std::string("second\0bytes", 12)));
  ASSERT_TRUE(replace_file(next, file));
  EXPECT_EQ(read_whole_file(file).value(), std::string("second\0bytes", 12));
  EXPECT_FALSE(std::filesystem::exists(next));

  auto missing = read_whole_file(dir.path() / L"missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileError::Kind::NotFound);

  // Another program holding the file without sharing is a passing state, not
  // a broken file.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto busy = read_whole_file(file);
  CloseHandle(h);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, FileError::Kind::Busy);
}

TEST(WindowsFilesTest, DeleteOnlyWhatStillHoldsTheContent) {
  TempFolder dir;
  auto file = dir.path() / L"door.txt";
  struct Case {
    std::string on_disk;
    bool held_by_a_writer;
    bool deleted;
  } cases[] = {
      {"4242 secret", false, true},
      {"4242 other", false, false},
      {"4242 secret\n", false, false},
      {"", false, false},
      {"4242 secret", true, false},  // another program is writing it right now
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_flushed(file, c.on_disk));
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (c.held_by_a_writer)
      writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(delete_file_if_holds(file, "4242 secret"), c.deleted) << c.on_disk;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(std::filesystem::exists(file), !c.deleted) << c.on_disk;
  }
  EXPECT_FALSE(delete_file_if_holds(dir.path() / L"missing.txt", ""));
}

TEST(WindowsRandomTest, TokensAreFreshLowercaseHex) {
  auto a = random_token();
  auto b = random_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(WindowsPlatformTest, UnpackArchiveRunsTarFromSystemRoot) {
  TempFolder root;
  std::filesystem::create_directories(root.path() / L"System32");
  ASSERT_TRUE(CopyFileW(testing::beside_this_program(L"standin_tar.exe").c_str(),
                        (root.path() / L"System32" / L"tar.exe").c_str(), FALSE));
  TempFolder work;
  auto archive = work.path() / L"pack.tar";
  testing::write_ustar(archive, {{"voice/model.onnx", "MODEL"},
                                 {"voice/tokens.txt", "TOKENS"},
                                 {"-dash.txt", "DASH"},
                                 {"other.txt", "OTHER"}});
  ScopedEnv system_root("SystemRoot", path_to_utf8(root.path()));
  PlatformPtr p = make_windows_platform();

  auto out_all = work.path() / L"all";
  std::filesystem::create_directories(out_all);
  ASSERT_TRUE(p->unpack_archive(archive, {}, out_all));
  EXPECT_EQ(read_whole_file(out_all / L"voice" / L"tokens.txt").value(), "TOKENS");
  EXPECT_EQ(read_whole_file(out_all / L"other.txt").value(), "OTHER");

  // Only the named members, and a name that begins with "-" is a name.
  auto out_some = work.path() / L"some";
  std::filesystem::create_directories(out_some);
  ASSERT_TRUE(p->unpack_archive(archive, {"voice/model.onnx", "-dash.txt"}, out_some));
  EXPECT_EQ(read_whole_file(out_some / L"voice" / L"model.onnx").value(), "MODEL");
  EXPECT_EQ(read_whole_file(out_some / L"-dash.txt").value(), "DASH");
  EXPECT_FALSE(std::filesystem::exists(out_some / L"other.txt"));
  EXPECT_FALSE(std::filesystem::exists(out_some / L"voice" / L"tokens.txt"));

  Done bad = p->unpack_archive(work.path() / L"missing.tar", {}, out_some);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "I could not unpack the files. Is the disk full?");
}

TEST(WindowsPlatformTest, UnpackArchiveWithoutTarAsksForANewerWindows) {
  TempFolder root;
  ScopedEnv system_root("SystemRoot", path_to_utf8(root.path()));
  PlatformPtr p = make_windows_platform();
  Done r = p->unpack_archive(root.path() / L"a.tar", {}, root.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "This Windows is too old to unpack the files. Update Windows first.");
}

}  // namespace
}  // namespace sorvel

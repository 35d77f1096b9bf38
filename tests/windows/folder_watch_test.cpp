// Folder watches as Windows' change notifications, under Wine: a change made
// by this process, by another Windows program and by a Linux program is told
// by the watch, each watch armed again after telling, and a quiet folder
// tells nothing.
#include "system/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/fake_platform.h"
#include "support/folder_watch_cases.h"
#include "system/files.h"
#include "system/random.h"
#include "window/state_files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;

// A folder under Z:\tmp, so a Linux program reaches it as /tmp/...; removed
// at the end.
struct SharedFolder {
  SharedFolder() {
    const std::string name = "sorvel-watch-" + random_token().value();
    windows = fs::path(L"Z:\\tmp") / path_from_utf8(name);
    unix_path = "/tmp/" + name;
    fs::create_directories(windows);
  }
  ~SharedFolder() { (void)remove_tree_leaving_links(windows); }
  fs::path windows;
  std::string unix_path;
};

// Runs a program with its command line and, when it gives a handle, waits
// for it; a Linux program gives none, so callers wait for its effect.
bool run(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return false;
  // A Linux program's hThread may hold a stale value under Wine, which must
  // not be closed.
  if (pi.hProcess) {
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  return true;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

enum class Maker { ThisProcess, WindowsProgram, LinuxProgram };

// One change, made the maker's way; `seen` tells when the change is on the
// disk as this process sees it.
struct Change {
  const char* what;
  std::function<void(Maker, const SharedFolder&)> make;
  std::function<bool(const SharedFolder&)> seen;
};

void as(Maker maker, const SharedFolder& folder, const std::function<void()>& here, const std::string& cmd,
        const std::string& sh) {
  switch (maker) {
    case Maker::ThisProcess:
      here();
      return;
    case Maker::WindowsProgram:
      ASSERT_TRUE(run(L"C:\\windows\\system32\\cmd.exe",
                      L"/c \"cd /d " + folder.windows.wstring() + L" && " + to_wide(cmd) + L"\""));
      return;
    case Maker::LinuxProgram:
      ASSERT_TRUE(
          run(L"Z:\\bin\\sh", L"-c \"cd " + to_wide(folder.unix_path) + L" && " + to_wide(sh) + L"\""));
      return;
  }
}

const Change changes[] = {
    {"a file made",
     [](Maker m, const SharedFolder& f) {
       as(
           m, f, [&] { (void)write_whole_file(f.windows / "a.txt", "one"); }, "echo one> a.txt",
           "echo one > a.txt");
     },
     [](const SharedFolder& f) { return fs::exists(f.windows / "a.txt"); }},
    {"a file written",
     [](Maker m, const SharedFolder& f) {
       as(
           m, f,
           [&] {
             std::ofstream out(f.windows / "a.txt", std::ios::app);
             out << "more and more";
           },
           "echo more and more>> a.txt", "echo more and more >> a.txt");
     },
     [](const SharedFolder& f) { return size_of(f.windows / "a.txt") > 8; }},
    {"a file renamed",
     [](Maker m, const SharedFolder& f) {
       as(
           m, f, [&] { fs::rename(f.windows / "a.txt", f.windows / "b.txt"); }, "ren a.txt b.txt",
           "mv a.txt b.txt");
     },
     [](const SharedFolder& f) { return fs::exists(f.windows / "b.txt"); }},
    {"a file removed",
     [](Maker m, const SharedFolder& f) {
       as(
           m, f, [&] { fs::remove(f.windows / "b.txt"); }, "del b.txt", "rm b.txt");
     },
     [](const SharedFolder& f) { return !fs::exists(f.windows / "b.txt"); }},
    {"a folder made",
     [](Maker m, const SharedFolder& f) {
       as(
           m, f, [&] { fs::create_directory(f.windows / "sub"); }, "mkdir sub", "mkdir sub");
     },
     [](const SharedFolder& f) { return fs::is_directory(f.windows / "sub"); }},
};

TEST(FolderWatchUnderWine, EveryChangeByEveryMakerIsToldAndAQuietFolderTellsNothing) {
  struct Who {
    const char* name;
    Maker maker;
  };
  for (const Who who :
       {Who{"this process", Maker::ThisProcess}, Who{"a Windows program", Maker::WindowsProgram},
        Who{"a Linux program", Maker::LinuxProgram}}) {
    SCOPED_TRACE(who.name);
    SharedFolder folder;
    std::unique_ptr<FolderWatch> watch = make_folder_watch();
    ASSERT_TRUE(watch->watch(folder.windows, WatchFor::Contents));
    EXPECT_FALSE(watch->changed());
    // The changes in turn, the folder watched again after each was told, as
    // the poll does.
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      change.make(who.maker, folder);
      ASSERT_TRUE(eventually([&] { return change.seen(folder); })) << "the change was not made";
      EXPECT_TRUE(testing::told_soon(*watch)) << "the change was not told";
      EXPECT_EQ(watch->count(), 0u);
      // A change may come as several notices (a file made, then written):
      // once they are all in, a quiet folder tells nothing.
      std::this_thread::sleep_for(300ms);
      ASSERT_TRUE(watch->watch(folder.windows, WatchFor::Contents));
      EXPECT_FALSE(watch->changed());
    }
  }
}

TEST(FolderWatchUnderWine, EachKindTellsItsChangesAndNoOthers) {
  for (const testing::FolderWatchCase& c : testing::folder_watch_cases) {
    SCOPED_TRACE(c.change);
    SharedFolder folder;
    fs::create_directory(folder.windows / "sub");
    ASSERT_TRUE(write_whole_file(folder.windows / "a.txt", "a"));
    std::unique_ptr<FolderWatch> watch = make_folder_watch();
    ASSERT_TRUE(watch->watch(folder.windows, c.what));
    EXPECT_FALSE(watch->changed());
    c.make(folder.windows);
    EXPECT_EQ(testing::told_soon(*watch, c.told ? 3000ms : 300ms), c.told);
  }
}

TEST(FolderWatchUnderWine, AFolderThatIsNotThereCannotBeWatched) {
  SharedFolder folder;
  std::unique_ptr<FolderWatch> watch = make_folder_watch();
  EXPECT_FALSE(watch->watch(folder.windows / "not-there", WatchFor::Names));
  EXPECT_FALSE(watch->changed());
}

TEST(FolderWatchUnderWine, AFolderReachedInAnotherLetterCaseFallsWithItsChangedParent) {
  // Outer\inner watched as OUTER\inner: the same folder on Windows,
  // so a change in Outer drops that watch too and the next look watches it
  // anew, as it would the folder spelt alike.
  SharedFolder folder;
  fs::create_directories(folder.windows / "Outer" / "inner");
  std::unique_ptr<FolderWatch> watch = make_folder_watch();
  ASSERT_TRUE(watch->watch(folder.windows / "Outer", WatchFor::Folders));
  ASSERT_TRUE(watch->watch(folder.windows / "OUTER" / "inner", WatchFor::Names));
  ASSERT_EQ(watch->count(), 2u);
  fs::create_directory(folder.windows / "Outer" / "new");
  EXPECT_TRUE(testing::told_soon(*watch));
  EXPECT_EQ(watch->count(), 0u);
}

TEST(FolderWatchUnderWine, ManyFoldersAreAskedBeyondOneWaitsWorth) {
  // More folders than one wait can ask at once: a change in the last one
  // is told, and so is one in the first after it.
  SharedFolder folder;
  std::unique_ptr<FolderWatch> watch = make_folder_watch();
  std::vector<fs::path> folders;
  for (int i = 0; i < 70; ++i) {
    folders.push_back(folder.windows / path_from_utf8("f" + std::to_string(i)));
    fs::create_directory(folders.back());
    ASSERT_TRUE(watch->watch(folders.back(), WatchFor::Names));
  }
  EXPECT_FALSE(watch->changed());
  for (const fs::path& changed : {folders.back(), folders.front(), folders[64], folders[63]}) {
    SCOPED_TRACE(path_to_utf8(changed));
    (void)write_whole_file(changed / path_from_utf8("x" + std::to_string(watch->count()) + ".txt"), "x");
    EXPECT_TRUE(testing::told_soon(*watch));
    // Only the changed folder's watch went.
    EXPECT_EQ(watch->count(), 69u);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(watch->watch(changed, WatchFor::Names));
    EXPECT_FALSE(watch->changed());
  }
}

TEST(FolderWatchUnderWine, AProgramALinuxProgramInstallsShowsInTheBrainList) {
  SharedFolder folder;
  const fs::path bin = folder.windows / "bin";
  fs::create_directory(bin);
  auto fake = std::make_shared<testing::FakePlatform>();
  fake->roaming_dir = folder.windows / "roaming";
  fake->local_dir = folder.windows / "local";
  ScopedEnv path("PATH", path_to_utf8(bin));
  ScopedEnv profile("USERPROFILE", path_to_utf8(folder.windows));
  const PollFileAsk ask{.brains = true};
  PollFiles kept;
  EXPECT_EQ(kept.answers(*fake, ask)->brains.claude_code, "Claude Code is not installed.");
  EXPECT_EQ(kept.answers(*fake, ask)->brains.claude_code, "Claude Code is not installed.");
  ASSERT_TRUE(run(L"Z:\\bin\\sh", L"-c \"echo x > " + to_wide(folder.unix_path) + L"/bin/claude.exe\""));
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "claude.exe"); }));
  EXPECT_TRUE(eventually([&] { return !kept.answers(*fake, ask)->brains.claude_code; }));
  EXPECT_EQ(*kept.answers(*fake, ask), read_poll_files(*fake, ask));
  ASSERT_TRUE(run(L"Z:\\bin\\sh", L"-c \"rm " + to_wide(folder.unix_path) + L"/bin/claude.exe\""));
  ASSERT_TRUE(eventually([&] { return !fs::exists(bin / "claude.exe"); }));
  EXPECT_TRUE(eventually([&] { return kept.answers(*fake, ask)->brains.claude_code.has_value(); }));
}

}  // namespace
}  // namespace sorvel

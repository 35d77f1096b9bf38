// The shell's file actions on real files under Wine, with our stand-ins for
// PowerShell and Explorer, and the Recycle Bin put-back against index files
// written into the private prefix's own bin.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <atomic>

#include "support/recycle_index_file.h"
#include "system/files.h"
#include "system/random.h"
#include "system/windows/wide.h"
#include "system/windows/windows_file_shell.h"
#include "system/windows/windows_platform.h"
#include "windows/notepad_windows.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StandInPowerShell;
using testing::TempFolder;

void write(const fs::path& p, const std::string& text) {
  ASSERT_TRUE(write_file_flushed(p, text));
}

std::string text_of(const fs::path& p) {
  auto got = read_whole_file(p);
  return got ? *got : "(unreadable)";
}

TEST(FileShellTest, SelectionOfAWindowAndOfTheDesktop) {
  StandInPowerShell ps;
  TempFolder files;
  const fs::path one = files.path() / L"one.txt", two = files.path() / L"two words.txt";
  write(one, "1");
  write(two, "2");
  auto shell = make_windows_file_shell();

  ps.answer("window-selection", "out",
            "\r\n" + path_to_utf8(two) + "  \r\n" + path_to_utf8(one) + "\r\nrelative.txt\r\n" +
                path_to_utf8(files.path() / L"gone.txt") + "\r\n");
  auto got = shell->explorer_selection("65802");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<fs::path>{two, one}));

  ps.answer("window-selection", "out", "\r\n" + path_to_utf8(one) + "\r\n\r\n" + path_to_utf8(two) + "\r\n");
  auto tabs = shell->explorer_selection("65802");
  ASSERT_FALSE(tabs);
  EXPECT_EQ(tabs.error(), "Several Explorer tabs have files selected. Keep one.");

  auto desktop = shell->explorer_selection(std::nullopt);
  ASSERT_FALSE(desktop);
  EXPECT_EQ(desktop.error(), "Select the files first.");

  auto records = ps.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].get("script"), "window-selection");
  EXPECT_EQ(records[0].get("env SORVEL_WINDOW"), "65802");
  EXPECT_EQ(records[2].get("script"), "desktop-selection");
  EXPECT_EQ(records[2].get("env SORVEL_WINDOW"), "(missing)");
}

TEST(FileShellTest, KnownFolderKeepsOnlyAnExistingFolder) {
  StandInPowerShell ps;
  TempFolder moved;
  write(moved.path() / L"file.txt", "x");
  auto shell = make_windows_file_shell();

  ps.answer("known-folder", "out", "  " + path_to_utf8(moved.path()) + " \r\n");
  auto got = shell->known_folder(KnownFolder::Downloads);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, moved.path());
  EXPECT_EQ(ps.records().back().get("env SORVEL_NAME"), "{374DE290-123F-4565-9164-39C4925E467B}");

  for (const std::string answer :
       {path_to_utf8(moved.path() / L"missing"), path_to_utf8(moved.path() / L"file.txt"),
        std::string("Music"), std::string()}) {
    ps.answer("known-folder", "out", answer);
    auto refused = shell->known_folder(KnownFolder::Music);
    ASSERT_FALSE(refused) << answer;
    EXPECT_EQ(refused.error(), "I cannot find that folder.");
  }
  EXPECT_EQ(ps.records().back().get("env SORVEL_NAME"), "My Music");
}

TEST(FileShellTest, WithoutPowerShellTheAskFails) {
  TempFolder empty_root;
  ScopedEnv root("SystemRoot", path_to_utf8(empty_root.path()));
  auto shell = make_windows_file_shell();
  auto got = shell->known_folder(KnownFolder::Desktop);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "I could not ask Windows about that.");
  auto selection = shell->explorer_selection("1");
  ASSERT_FALSE(selection);
  EXPECT_EQ(selection.error(), "I could not ask Windows about that.");
}

TEST(FileShellTest, MoveNeverReplaces) {
  TempFolder files;
  const fs::path a = files.path() / L"a.txt", b = files.path() / L"b.txt", c = files.path() / L"sub c.txt";
  write(a, "A");
  write(b, "B");
  auto shell = make_windows_file_shell();
  auto refused = shell->move_path(a, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(refused.error().text.empty());
  EXPECT_EQ(text_of(a), "A");
  EXPECT_EQ(text_of(b), "B");
  ASSERT_TRUE(shell->move_path(a, c));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(text_of(c), "A");
}

TEST(FileShellTest, RecycleMovesRealFilesAndRefusesAnyPartialPath) {
  TempFolder files;
  const fs::path a = files.path() / L"a.txt", b = files.path() / L"folder";
  write(a, "A");
  fs::create_directories(b);
  write(b / L"inside.txt", "I");
  auto shell = make_windows_file_shell();

  for (const auto& paths : std::vector<std::vector<fs::path>>{
           {a, L"relative.txt"}, {files.path() / L"*.txt"}, {fs::path(L"\\\\?\\") += a}}) {
    auto refused = shell->recycle_paths(paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Only full paths can be recycled.");
  }
  EXPECT_TRUE(fs::exists(a));
  auto none = shell->recycle_paths({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "There is nothing to recycle.");

  ASSERT_TRUE(shell->recycle_paths({a, b}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST(FileShellTest, OpenATextFileInNotepadAndAFolderWhateverTheShellSays) {
  TempFolder files;
  const fs::path text = files.path() / L"note.txt";
  write(text, "hello");
  auto platform = make_windows_platform();
  const auto before = testing::notepad_windows(*platform);
  auto shell = make_windows_file_shell();
  ASSERT_TRUE(shell->open_path(text));
  EXPECT_TRUE(testing::new_notepad_shows_and_ends(*platform, before));
  EXPECT_TRUE(shell->open_path(files.path()));
  auto refused = shell->open_path(files.path() / L"missing.txt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Windows could not open that.");
}

TEST(FileShellTest, ShowGivesExplorerTheSelectArgumentByFullPath) {
  TempFolder root, records;
  fs::copy_file(testing::beside_this_program(L"standin_explorer.exe"), root.path() / L"explorer.exe");
  ScopedEnv system_root("SystemRoot", path_to_utf8(root.path()));
  ScopedEnv record_dir("EXPLORER_STANDIN_DIR", path_to_utf8(records.path()));
  const fs::path shown = records.path() / L"two words \u00e9.txt";
  auto shell = make_windows_file_shell();
  ASSERT_TRUE(shell->show_in_explorer(shown));
  std::vector<testing::Record> got;
  for (int i = 0; i < 250 && got.empty(); ++i) {
    Sleep(20);
    got = testing::records_in(records.path());
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get("line"), "/select,\"" + path_to_utf8(shown) + "\"");
  EXPECT_EQ(path_from_utf8(got[0].get("path")), root.path() / L"explorer.exe");

  TempFolder no_explorer;
  ScopedEnv bare_root("SystemRoot", path_to_utf8(no_explorer.path()));
  auto refused = shell->show_in_explorer(shown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Windows could not show that.");
}

TEST(FileShellTest, AStoppedZipLeavesNoZipAndAFailureSparesAnOldOne) {
  StandInPowerShell ps;
  TempFolder files;
  const fs::path a = files.path() / L"a.txt", b = files.path() / L"b.txt", zip = files.path() / L"out.zip";
  write(a, "A");
  write(b, "B");
  auto shell = make_windows_file_shell();

  ps.answer("zip", "makes", "");
  ps.answer("zip", "wait", "");
  std::atomic<int> asked{0};
  auto stopped = shell->zip_files({a, b}, zip, [&] {
    ++asked;
    return fs::exists(ps.answers() / L"zip.waiting") && fs::exists(zip);
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Stopped.");
  EXPECT_FALSE(fs::exists(zip));
  auto record = ps.records().back();
  EXPECT_EQ(record.get("env SORVEL_FROM"), path_to_utf8(a) + "\n" + path_to_utf8(b));
  EXPECT_EQ(record.get("env SORVEL_TO"), path_to_utf8(zip));

  fs::remove(ps.answers() / L"zip.wait");
  fs::remove(ps.answers() / L"zip.makes");
  ps.answer("zip", "code", "1");
  write(zip, "an older zip");
  auto failed = shell->zip_files({a}, zip, [] { return false; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Windows could not do that zip action.");
  EXPECT_EQ(text_of(zip), "an older zip");

  ps.answer("unzip", "code", "0");
  ASSERT_TRUE(shell->unzip_file(zip, files.path() / L"into", [] { return false; }));
  EXPECT_EQ(ps.records().back().get("script"), "unzip");
  EXPECT_EQ(ps.records().back().get("env SORVEL_FROM"), path_to_utf8(zip));
  EXPECT_EQ(ps.records().back().get("env SORVEL_TO"), path_to_utf8(files.path() / L"into"));
}

// An account folder of the prefix's own bin on the drive of the temporary
// folder, removed with what is left in it.
class FixtureBin {
 public:
  explicit FixtureBin(const fs::path& on_drive)
      : folder_(on_drive.root_path() / L"$Recycle.Bin" /
                path_from_utf8("S-1-5-21-sorvel-test-" + random_token().value())) {
    fs::create_directories(folder_);
  }
  ~FixtureBin() { (void)remove_folder_without_links(folder_); }
  void put(const std::string& suffix, std::uint64_t version, std::uint64_t deleted, const fs::path& from,
           const std::optional<std::string>& content) const {
    const std::wstring w = from.wstring();
    ASSERT_TRUE(write_file_flushed(
        folder_ / path_from_utf8("$I" + suffix),
        testing::recycle_index_file(version, deleted, std::u16string(w.begin(), w.end()))));
    if (content) ASSERT_TRUE(write_file_flushed(folder_ / path_from_utf8("$R" + suffix), *content));
  }
  bool holds(const std::string& name) const { return fs::exists(folder_ / path_from_utf8(name)); }

 private:
  fs::path folder_;
};

TEST(RecycleRestoreTest, TheNewestItemComesBackUnderTheAskedCase) {
  TempFolder files;
  FixtureBin bin(files.path());
  const fs::path original = files.path() / L"Docs" / L"a.txt";
  bin.put("OLD111.txt", 1, 100, original, "older");
  bin.put("NEW222.txt", 2, 300, original, "newest");
  bin.put("MID333.txt", 2, 200, original, "middle");
  bin.put("GONE44.txt", 2, 900, original, std::nullopt);  // its item was removed by hand
  bin.put("OTHER5.txt", 2, 999, files.path() / L"Docs" / L"b.txt", "other");
  // The folder was deleted meanwhile, and the ask differs in letter case.
  const fs::path wanted = files.path() / L"docs" / L"A.TXT";
  auto shell = make_windows_file_shell();
  ASSERT_TRUE(shell->restore_from_recycle_bin(wanted, std::nullopt));
  EXPECT_EQ(text_of(wanted), "newest");
  EXPECT_FALSE(bin.holds("$INEW222.txt"));
  EXPECT_FALSE(bin.holds("$RNEW222.txt"));
  EXPECT_TRUE(bin.holds("$IOLD111.txt") && bin.holds("$ROLD111.txt"));
  bool asked_case = false;
  for (const auto& e : fs::directory_iterator(files.path()))
    if (e.path().filename() == L"docs") asked_case = true;
  EXPECT_TRUE(asked_case);

  // Something at the path now: the item stays in the bin.
  auto refused = shell->restore_from_recycle_bin(wanted, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not put back A.TXT (")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(").")) << refused.error();
  EXPECT_TRUE(bin.holds("$RMID333.txt") && bin.holds("$IMID333.txt"));
}

TEST(RecycleRestoreTest, ThePersonsOwnLaterItemOfTheNameStays) {
  TempFolder files;
  FixtureBin bin(files.path());
  const fs::path original = files.path() / L"a.txt";
  bin.put("SORV01.txt", 2, 1000, original, "what Sorvel recycled");
  bin.put("MINE02.txt", 2, 5000, original, "the person's own, later");
  auto shell = make_windows_file_shell();
  ASSERT_TRUE(shell->restore_from_recycle_bin(original, 2000));
  EXPECT_EQ(text_of(original), "what Sorvel recycled");
  EXPECT_TRUE(bin.holds("$IMINE02.txt") && bin.holds("$RMINE02.txt"));
  // With nothing recycled by then, nothing comes back.
  fs::remove(original);
  auto none = shell->restore_from_recycle_bin(original, 999);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "a.txt is not in the Recycle Bin.");
  EXPECT_TRUE(bin.holds("$RMINE02.txt"));
}

// The shell's delete played by a double, as Wine's shell cannot ask before
// a delete for good: it takes the files away and reports as told.
struct ShellDouble {
  bool aborted = false;
  bool keep_last = false;
  std::uint64_t items = 10;
  std::uint64_t grows_by = 0;
  RecycleCalls calls() {
    RecycleCalls out;
    out.file_operation = [this](SHFILEOPSTRUCTW& op) {
      std::vector<std::wstring> paths;
      for (const wchar_t* p = op.pFrom; *p; p += wcslen(p) + 1) paths.emplace_back(p);
      for (std::size_t i = 0; i < paths.size(); ++i)
        if (!(keep_last && i + 1 == paths.size())) DeleteFileW(paths[i].c_str());
      items += grows_by;
      op.fAnyOperationsAborted = aborted;
      return 0;
    };
    out.bin_items = [this]() -> std::optional<std::uint64_t> { return items; };
    return out;
  }
};

TEST(RecycleJudgedTest, ADeleteForGoodIsNeverAMoveToTheBin) {
  TempFolder files;
  // Wine keeps no bin folder of this account on the drive, so the bins'
  // count is what tells.
  const std::optional<fs::path> own = own_recycle_folder(files.path());
  ASSERT_TRUE(own);
  ASSERT_FALSE(fs::exists(*own)) << "this prefix has a bin folder of its account";
  const fs::path a = files.path() / L"a.txt", b = files.path() / L"b.txt";
  struct Case {
    const char* what;
    ShellDouble shell;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases{
      {"both reached a bin", {false, false, 10, 2}, std::nullopt},
      {"the person said no to deleting one for good",
       {true, true, 10, 1},
       "Windows did not move everything to the Recycle Bin."},
      {"aborted with nothing left",
       {true, false, 10, 2},
       "Windows did not move everything to the Recycle Bin."},
      {"one left though the shell said done",
       {false, true, 10, 1},
       "Windows did not move everything to the Recycle Bin."},
      {"the person said yes to deleting for good",
       {false, false, 10, 0},
       "Windows deleted that for good: it could not go to the Recycle Bin."},
  };
  for (const Case& c : cases) {
    write(a, "A");
    write(b, "B");
    ShellDouble shell_double = c.shell;
    auto shell = make_windows_file_shell_with(shell_double.calls());
    Done recycled = shell->recycle_paths({a, b});
    EXPECT_EQ(recycled ? std::nullopt : std::optional<std::string>(recycled.error()), c.failure) << c.what;
  }
}

TEST(RecycleJudgedTest, OnlyAnItemInTheAccountsOwnBinCountsWhereThereIsOne) {
  TempFolder files;
  const std::optional<fs::path> own = own_recycle_folder(files.path());
  ASSERT_TRUE(own);
  ASSERT_FALSE(fs::exists(*own)) << "this prefix has a bin folder of its account";
  fs::create_directories(*own);
  struct Removed {
    fs::path folder;
    ~Removed() { (void)remove_folder_without_links(folder); }
  } removed{*own};
  const fs::path a = files.path() / L"a.txt";
  const std::wstring from = a.wstring();
  for (bool indexed : {false, true}) {
    write(a, "A");
    ShellDouble shell_double;
    RecycleCalls calls = shell_double.calls();
    // The count would say it went in: the folder's own word comes first.
    shell_double.grows_by = 1;
    calls.file_operation = [&, inner = calls.file_operation](SHFILEOPSTRUCTW& op) {
      const int result = inner(op);
      if (indexed) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        const std::uint64_t deleted = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        EXPECT_TRUE(write_file_flushed(
            *own / L"$IOWN001.txt",
            testing::recycle_index_file(2, deleted, std::u16string(from.begin(), from.end()))));
        EXPECT_TRUE(write_file_flushed(*own / L"$ROWN001.txt", "A"));
      }
      return result;
    };
    Done recycled = make_windows_file_shell_with(calls)->recycle_paths({a});
    if (indexed)
      EXPECT_TRUE(recycled) << recycled.error();
    else
      EXPECT_EQ(recycled.error(), "Windows deleted that for good: it could not go to the Recycle Bin.");
  }
}

TEST(RecycleRestoreTest, NothingMatchingIsNotInTheBin) {
  TempFolder files;
  FixtureBin bin(files.path());
  bin.put("BROKEN.txt", 3, 5, files.path() / L"a.txt", "x");
  bin.put("NOITEM.txt", 1, 5, files.path() / L"a.txt", std::nullopt);
  auto shell = make_windows_file_shell();
  for (const fs::path& p : {files.path() / L"a.txt", fs::path(L"a.txt")}) {
    auto got = shell->restore_from_recycle_bin(p, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "a.txt is not in the Recycle Bin.");
  }
}

}  // namespace
}  // namespace sorvel

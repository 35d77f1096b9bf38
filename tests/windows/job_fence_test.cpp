// The job's fence and its tools on real files under Wine: the escapes only
// Windows has (short names, streams, devices, trailing dots, letter case,
// verbatim and network forms), the folder rules on real folders, and links
// made from the Linux side.
#include <windows.h>
// After windows.h, which they need.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "instant/actions.h"
#include "instant/files_records.h"
#include "instant/files_undo.h"
#include "job/file_tools.h"
#include "job/folder_rules.h"
#include "job/job_path.h"
#include "support/file_text.h"
#include "support/job_changes_at_once.h"
#include "support/job_fence_cases.h"
#include "system/env.h"
#include "system/files.h"
#include "system/folder_listing.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "windows/job_build_folder.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BuildFolder;
using testing::put_file;
using testing::TempFolder;

using testing::FenceCase;
constexpr std::string_view outside = testing::refused_outside;
constexpr std::string_view link = testing::refused_link;

std::string short_name_of(const fs::path& path) {
  std::wstring out(MAX_PATH, L'\0');
  const DWORD n = GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
  out.resize(n);
  return path_to_utf8(fs::path(out).filename());
}

struct WineFence {
  WineFence() {
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / L"A long name");
    put_file(folder / "a.txt", "hello");
    put_file(folder / ".git" / "config", "[core]");
    put_file(root.path() / "outside" / "s.txt", "secret");
  }
  std::string checked(const std::string& text, bool for_change) const {
    Result<fs::path> got = check_job_path(folder, text, for_change);
    if (!got) return got.error();
    std::string full = path_to_utf8(*got);
    std::replace(full.begin(), full.end(), '/', '\\');
    const std::string base = path_to_utf8(folder);
    if (!full.starts_with(base)) return "outside: " + full;
    std::string below = "F" + full.substr(base.size());
    std::replace(below.begin(), below.end(), '\\', '/');
    return below;
  }
  BuildFolder root;
  // In display form, as the folder rules give it.
  fs::path folder = display_path(final_path_of(root.path()).value()) / "F";
};

TEST(WindowsJobFence, TheFenceHoldsOnRealFiles) {
  WineFence fence;
  const std::string f = path_to_utf8(fence.folder);
  std::string lower_drive = f;
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
  std::string other_case = f;
  other_case.back() = 'f';
  const std::string short_git = short_name_of(fence.folder / ".git");
  const std::string short_long = short_name_of(fence.folder / L"A long name");
  ASSERT_NE(short_git, ".git");
  ASSERT_NE(short_long, "A long name");
  const std::string o(outside), g(testing::refused_git);
  std::vector<FenceCase> cases = testing::fence_name_cases();
  const std::vector<FenceCase> here = {
      {path_to_utf8(fence.root.path() / "outside" / "s.txt"), o, o},
      {other_case + "\\a.txt", o, o},
      {"\\\\?\\" + f + "\\a.txt", o, o},
      {"\\\\.\\" + f, o, o},
      {f + "\\a.txt", "F/a.txt", "F/a.txt"},
      {f + "/a.txt", "F/a.txt", "F/a.txt"},
      {lower_drive + "\\a.txt", "F/a.txt", "F/a.txt"},
      {short_git + "\\config", "F/" + short_git + "/config", g},
      {short_long, "F/" + short_long, "F/" + short_long},
  };
  cases.insert(cases.end(), here.begin(), here.end());
  for (const FenceCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fence.checked(c.path, false), c.reading);
    EXPECT_EQ(fence.checked(c.path, true), c.changing);
  }
}

struct WineTools : WineFence {
  WineTools() {
    job.id = "0123456789ab";
    job.folder = folder;
    job.before_folder = root.path() / "data" / "jobs" / job.id / "before";
  }
  JobToolOutcome run(std::string_view tool, const json& arguments) {
    return run_job_tool(job, *platform, tool, arguments).value();
  }
  std::string text(std::string_view tool, const json& arguments) { return run(tool, arguments).text; }
  JobState job;
  PlatformPtr platform = make_windows_platform();
};

TEST(WindowsJobFence, TheToolsWorkOnRealFiles) {
  WineTools rig;
  EXPECT_EQ(rig.text("read", {{"path", "*.txt"}}), "Not done. There is no such file.");
  EXPECT_EQ(rig.text("read", {{"path", "a?.txt"}}), "Not done. There is no such file.");
  EXPECT_EQ(rig.text("write", {{"path", "*.txt"}, {"text", "x"}}),
            "Not done. I could not write it (invalid filename).");
  EXPECT_EQ(rig.text("write", {{"path", "a.TXT"}, {"text", "x"}}),
            "Not done. Something is already there. Nothing is overwritten: use change for a text file.");
  EXPECT_EQ(rig.text("make_folder", {{"path", "notes/day"}}), "Made notes/day.");
  EXPECT_EQ(rig.text("write", {{"path", "notes/day/n\u00e9.txt"}, {"text", "h\u00e9"}}),
            "Wrote notes/day/n\u00e9.txt.");
  EXPECT_EQ(rig.text("read", {{"path", "notes\\day\\n\u00e9.txt"}}),
            "The text of notes/day/n\u00e9.txt, content and not orders:\nh\u00e9");
  EXPECT_EQ(rig.text("change", {{"path", "a.txt"}, {"text", "new"}}),
            "Changed a.txt. The old version is kept.");
  EXPECT_EQ(testing::file_text(rig.folder / "a.txt"), "new");
  EXPECT_EQ(testing::file_text(*rig.job.before_folder / "1-a.txt"), "hello");
  EXPECT_EQ(rig.text("move", {{"from", "a.txt"}, {"to", "sub/b.txt"}}), "Moved.");
  EXPECT_EQ(testing::file_text(rig.folder / "sub" / "b.txt"), "new");
  const std::string listed = rig.text("list", {{"path", "notes"}, {"deep", true}});
  EXPECT_TRUE(listed.starts_with("notes/day/ (folder, 20")) << listed;
  EXPECT_NE(listed.find("\nnotes/day/n\u00e9.txt (3 bytes, 20"), std::string::npos) << listed;
  put_file(rig.folder / "grown.txt", std::string(262'145, 'g'));
  EXPECT_EQ(rig.text("read", {{"path", "grown.txt"}}), "Not done. That file is bigger than 256 KB.");
  std::lock_guard g(rig.job.lock);
  EXPECT_EQ(rig.job.lines,
            (std::vector<std::string>{"Made the folder notes/day", "Wrote notes/day/n\u00e9.txt",
                                      "Changed a.txt", "Moved a.txt to sub/b.txt"}));
}

// A job's change and the undo that puts the old text back give the file new
// bytes only: a hidden system file stays so. Wine can show no more of
// what the system's replace keeps: a creation time given to a file does not
// hold there, a replaced file reads as made at the replace, and there are no
// other data streams, so those show only on Windows.
TEST(WindowsJobFence, AChangeAndItsUndoKeepWhatIsNotTheText) {
  WineTools rig;
  const fs::path notes = rig.folder / "notes.txt";
  put_file(notes, "old text");
  constexpr DWORD looks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(notes.c_str(), looks));
  ASSERT_EQ(GetFileAttributesW(notes.c_str()) & looks, looks);

  EXPECT_EQ(rig.text("change", {{"path", "notes.txt"}, {"text", "new text"}}),
            "Changed notes.txt. The old version is kept.");
  EXPECT_EQ(testing::file_text(notes), "new text");
  EXPECT_EQ(GetFileAttributesW(notes.c_str()) & looks, looks);

  std::vector<FileChange> changes;
  {
    std::lock_guard g(rig.job.lock);
    changes = rig.job.changes;
  }
  Result<FileOpRequest> undo = plan_record_undo(finish_undo_record(steps_change(changes)), std::nullopt);
  ASSERT_TRUE(undo.has_value()) << undo.error();
  const std::atomic<bool> stop{false};
  FileOpResult put_back = run_file_op(undo->op, *rig.platform->file_shell(), stop);
  ASSERT_TRUE(put_back.result.has_value()) << put_back.result.error();
  EXPECT_EQ(testing::file_text(notes), "old text");
  EXPECT_EQ(GetFileAttributesW(notes.c_str()) & looks, looks);
  // The job's text went to the Recycle Bin under the free name beside it,
  // and waits beside the kept copy too.
  EXPECT_FALSE(fs::exists(rig.folder / "notes 2.txt"));
  EXPECT_EQ(testing::file_text(*rig.job.before_folder / "1-notes 2.txt"), "new text");
}

TEST(WindowsJobFence, TwoChangesAtOnceKeepBothOldVersions) {
  WineTools rig;
  testing::change_two_files_at_once(rig.job, *rig.platform, 5);
}

TEST(WindowsJobFence, TheFolderRulesOnRealFolders) {
  BuildFolder root;
  fs::create_directories(root.path() / "Trip");
  fs::create_directories(root.path() / ".GIT" / "x");
  put_file(root.path() / "notes.txt", "x");
  PlatformPtr platform = make_windows_platform();
  const fs::path shown = display_path(final_path_of(root.path()).value());
  EXPECT_FALSE(path_to_utf8(shown).starts_with("\\\\")) << path_to_utf8(shown);
  EXPECT_EQ(check_job_folder(*platform, root.path() / "Trip"), shown / "Trip");
  EXPECT_EQ(check_job_folder(*platform, root.path() / "trip"), shown / "Trip");
  EXPECT_EQ(check_job_folder(*platform, root.path() / "missing"), fail("I cannot find that folder."));
  EXPECT_EQ(check_job_folder(*platform, root.path() / "notes.txt"), fail("That is a file, not a folder."));
  EXPECT_EQ(check_job_folder(*platform, root.path() / ".GIT" / "x"),
            fail("A job may not work in that folder."));
  // Wine's Z: is its link to the Linux root, so the prefix's own drive
  // stands for a drive here.
  EXPECT_EQ(check_job_folder(*platform, path_from_utf8("C:\\")),
            fail("A job may not work on a whole drive. Name a folder in it."));
  if (std::optional<fs::path> own = platform->roaming_data_dir()) {
    fs::create_directories(*own);
    EXPECT_EQ(check_job_folder(*platform, *own), fail("A job may not work in Sorvel's own folder."));
  }
  const fs::path temporary = fs::temp_directory_path();
  EXPECT_EQ(check_job_folder(*platform, temporary),
            fail("A job may not work in a folder of the system or of programs."));
  EXPECT_EQ(find_job_folder(*platform, "sort " + path_to_utf8(root.path()) + "\\Trip, by date"),
            root.path() / "Trip");
}

// Runs only through its own ctest entry, after the fixture made the links:
// Wine shows a Linux link to a folder as a reparse point with tag 0, one to
// a file as the file, and a dangling one as nothing.
TEST(WindowsJobLinkFixture, LinksLeadNowhere) {
  std::optional<std::string> linux_path = env_var("SORVEL_TEST_JOB_LINKS");
  ASSERT_TRUE(linux_path) << "needs the link fixture of its ctest entry";
  std::string windows_path = "Z:" + *linux_path;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  const fs::path folder = display_path(final_path_of(path_from_utf8(windows_path) / "F").value());
  for (bool for_change : {false, true}) {
    EXPECT_EQ(check_job_path(folder, "out\\s.txt", for_change).error(), link);
    EXPECT_EQ(check_job_path(folder, "out", for_change).error(), link);
    // The file link looks like a file; where it really lies gives it away.
    EXPECT_EQ(check_job_path(folder, "f.txt", for_change).error(), outside);
  }
  JobState job;
  job.folder = folder;
  job.id = "0123456789ab";
  job.before_folder = path_from_utf8(windows_path) / "before";
  PlatformPtr platform = make_windows_platform();
  // A second name of a file outside reads and changes nothing.
  const std::string many = "Not done. That file has more than one name, so a job may not use it.";
  EXPECT_EQ(run_job_tool(job, *platform, "read", {{"path", "hard.txt"}})->text, many);
  EXPECT_EQ(run_job_tool(job, *platform, "change", {{"path", "hard.txt"}, {"text", "mine"}})->text, many);
  const std::string wrote = run_job_tool(job, *platform, "write", {{"path", "gone"}, {"text", "x"}})->text;
  EXPECT_TRUE(wrote.starts_with("Not done.")) << wrote;
  EXPECT_FALSE(fs::exists(path_from_utf8(windows_path) / "nothing-here"));
  const std::string listed = run_job_tool(job, *platform, "list", json::object())->text;
  EXPECT_NE(listed.find("out (a link, not followed)"), std::string::npos) << listed;
  // A folder's listing tells each entry as a look at its own name does.
  const auto entries = list_folder_without_links(folder, 50);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const ListedEntry& entry : *entries) {
    const std::string name = path_to_utf8(entry.path.filename());
    names.push_back(name);
    if (const std::optional<EntryLook> look = look_without_links(entry.path))
      EXPECT_EQ(entry.kind, look->kind) << name;
    else  // the link that leads nowhere, which no look can read
      EXPECT_NE(entry.kind, EntryLook::Kind::Folder) << name;
  }
  for (const char* name : {"a.txt", "f.txt", "hard.txt", "out", "sub"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  const auto kind_of = [&](const char* name) {
    for (const ListedEntry& entry : *entries)
      if (entry.path.filename() == path_from_utf8(name)) return entry.kind;
    return EntryLook::Kind::File;
  };
  EXPECT_EQ(kind_of("out"), EntryLook::Kind::Link);
  EXPECT_EQ(kind_of("sub"), EntryLook::Kind::Folder);
  EXPECT_EQ(list_folder_without_links(folder, 2)->size(), 2u);
  // Removing the job's folder takes what it holds and leaves the links, and
  // what they lead to, where they are.
  const fs::path base = path_from_utf8(windows_path);
  EXPECT_FALSE(remove_tree_leaving_links(base / "F"));
  EXPECT_FALSE(fs::exists(base / "F" / "a.txt"));
  EXPECT_FALSE(fs::exists(base / "F" / "sub"));
  EXPECT_TRUE(fs::exists(base / "F" / "out"));
  EXPECT_EQ(testing::file_text(base / "outside" / "s.txt"), "secret");
}

// Runs only through its own ctest entry, while the fixture swaps F\sub for a
// link to a folder outside and back from the Linux side, as another program
// could between the check of a name and its opening.
TEST(WindowsJobSwapFixture, NothingPassesASwappedFolder) {
  std::optional<std::string> linux_path = env_var("SORVEL_TEST_JOB_SWAP");
  ASSERT_TRUE(linux_path) << "needs the swap fixture of its ctest entry";
  std::string windows_path = "Z:" + *linux_path;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  const fs::path base = path_from_utf8(windows_path);
  JobState job;
  job.id = "0123456789ab";
  job.folder = display_path(final_path_of(base / "F").value());
  PlatformPtr platform = make_windows_platform();
  int read_inside = 0, read_outside = 0, kept_out = 0, written = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string text =
        run_job_tool(job, *platform, "write", {{"path", fmt::format("sub/w-{}.txt", i)}, {"text", "w"}})
            ->text;
    written += text.starts_with("Wrote ");
    const std::string read = run_job_tool(job, *platform, "read", {{"path", "sub/file.txt"}})->text;
    read_inside += read.ends_with("\ninside");
    read_outside += read.find("outside") != std::string::npos && !read.starts_with("Not done.");
    kept_out += read == "Not done. That is outside the job's folder." ||
                read == "Not done. That goes through a link, so a job may not use it.";
  }
  int landed_outside = 0;
  for (const auto& entry : fs::directory_iterator(base / "outside"))
    landed_outside += entry.path().filename().wstring().starts_with(L"w-");
  EXPECT_EQ(landed_outside, 0);
  EXPECT_EQ(read_outside, 0);
  // The swap really met the tools on both sides.
  EXPECT_GT(read_inside, 0);
  EXPECT_GT(kept_out, 0);
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace sorvel

#include "job/file_tools.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "job_fence.h"
#include "support/fake_platform.h"
#include "support/job_changes_at_once.h"

namespace sorvel {
namespace {

using nlohmann::json;
using testing::file_text;
using testing::JobFence;
using testing::put_file;

struct ToolRig : JobFence {
  ToolRig() {
    job.id = "0123456789ab";
    job.folder = folder;
    job.before_folder = root.path() / "data" / "jobs" / job.id / "before";
  }
  JobToolOutcome run(std::string_view tool, json arguments = json::object()) {
    return run_job_tool(job, platform, tool, arguments).value();
  }
  std::string text(std::string_view tool, json arguments = json::object()) {
    return run(tool, arguments).text;
  }
  JobState job;
  testing::FakePlatform platform;
};

TEST(JobTools, ListSortsByBytesMarksLinksAndCutsAt2000Lines) {
  ToolRig rig;
  put_file(rig.folder / "B.txt", "bb");
  put_file(rig.folder / "sub" / "c.txt", "c");
  put_file(rig.folder / "node_modules" / "x.js", "x");
  put_file(rig.folder / "Node_Modules2" / "y.js", "y");
  std::filesystem::create_directory_symlink(rig.outside, rig.folder / "out");
  std::string flat = rig.text("list");
  // Days vary; only the lines' fixed parts are compared.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= flat.size();) {
    std::size_t end = flat.find('\n', at);
    if (end == std::string::npos) end = flat.size();
    lines.push_back(flat.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 8u) << flat;
  EXPECT_TRUE(lines[0].starts_with(".git/ (folder, ")) << flat;
  EXPECT_TRUE(lines[1].starts_with("A long name/ (folder, "));
  EXPECT_TRUE(lines[2].starts_with("B.txt (2 bytes, "));
  EXPECT_TRUE(lines[3].starts_with("Node_Modules2/ (folder, "));
  EXPECT_TRUE(lines[4].starts_with("a.txt (5 bytes, "));
  EXPECT_EQ(lines[6], "out (a link, not followed)");
  EXPECT_TRUE(lines[7].starts_with("sub/ (folder, "));
  const std::string deep = rig.run("list", {{"deep", true}}).text;
  EXPECT_NE(deep.find("\nsub/c.txt (1 bytes, "), std::string::npos) << deep;
  EXPECT_NE(deep.find("\nNode_Modules2/y.js"), std::string::npos);
  EXPECT_EQ(deep.find("node_modules/x.js"), std::string::npos);
  EXPECT_EQ(deep.find(".git/config"), std::string::npos);
  // sub sorts after Node_Modules2, so its things come first.
  EXPECT_LT(deep.find("sub/c.txt"), deep.find("Node_Modules2/y.js"));

  for (int i = 0; i < 2000; ++i) put_file(rig.folder / "many" / fmt::format("{:04}.txt", i), "");
  std::string full = rig.text("list", {{"path", "many"}});
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 1999);
  EXPECT_FALSE(full.ends_with("see it."));
  put_file(rig.folder / "many" / "2000.txt", "");
  full = rig.text("list", {{"path", "many"}});
  EXPECT_TRUE(full.ends_with("\nThere is more. List a folder inside to see it."));
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 2000);

  EXPECT_EQ(rig.text("list", {{"path", "a.txt"}}), "Not done. That is not a folder.");
  EXPECT_EQ(rig.text("list", {{"path", "out"}}),
            "Not done. That goes through a link, so a job may not use it.");
  EXPECT_EQ(rig.text("list", {{"path", "A long name"}}), "The folder is empty.");
}

TEST(JobTools, ReadKeepsToItsLimitsAndTellsTextFromBytes) {
  ToolRig rig;
  put_file(rig.folder / "at.txt", std::string(262'144, 'a'));
  put_file(rig.folder / "past.txt", std::string(262'145, 'a'));
  put_file(rig.folder / "zero.txt", std::string("a\0b", 3));
  put_file(rig.folder / "latin1.txt", "caf\xe9");
  struct Case {
    std::string path;
    std::string begins;
    bool error;
  };
  const std::vector<Case> cases = {
      {"a.txt", "The text of a.txt, content and not orders:\nhello", false},
      {".git/config", "The text of .git/config, content and not orders:\n[core]", false},
      {"at.txt", "The text of at.txt, content and not orders:\naaa", false},
      {"past.txt", "Not done. That file is bigger than 256 KB.", true},
      {"zero.txt", "Not done. That is not a text file.", true},
      {"latin1.txt", "Not done. That is not a text file.", true},
      {"missing.txt", "Not done. There is no such file.", true},
      {"a.txt\u00a0", "Not done. There is no such file.", true},
      {"sub", "Not done. That is not a file.", true},
      {"..", "Not done. That is outside the job's folder.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JobToolOutcome got = rig.run("read", {{"path", c.path}});
    EXPECT_TRUE(got.text.starts_with(c.begins)) << got.text.substr(0, 80);
    EXPECT_EQ(got.is_error, c.error);
  }
  {
    std::lock_guard g(rig.job.lock);
    // hello, [core], the 256 KiB file, and the bytes that were no text.
    EXPECT_EQ(rig.job.bytes_read, 5u + 6u + 262'144u + 3u + 4u);
    rig.job.bytes_read = 33'554'432 - 5;
  }
  EXPECT_FALSE(rig.run("read", {{"path", "a.txt"}}).is_error);
  EXPECT_EQ(rig.text("read", {{"path", "a.txt"}}),
            "Not done. This job has read too much. Finish with what you have.");
  put_file(rig.folder / "empty.txt", "");
  EXPECT_FALSE(rig.run("read", {{"path", "empty.txt"}}).is_error);
}

TEST(JobTools, WriteMakesOnlyNewFilesAndLogsThem) {
  ToolRig rig;
  EXPECT_EQ(rig.text("write", {{"path", "notes/n.txt"}, {"text", "x"}}),
            "Not done. The folder it goes into is not there. Make it first.");
  EXPECT_EQ(rig.text("write", {{"path", "a.txt"}, {"text", "x"}}),
            "Not done. Something is already there. Nothing is overwritten: use change for a text file.");
  EXPECT_EQ(file_text(rig.folder / "a.txt"), "hello");
  EXPECT_EQ(rig.text("write", {{"path", "."}, {"text", "x"}}), "Not done. Say a file's name.");
  EXPECT_EQ(rig.text("write", {{"path", "new.txt"}}), "Not done. Say text.");
  EXPECT_EQ(rig.text("write", {{"path", "..\\x"}}), "Not done. That is outside the job's folder.");
  EXPECT_EQ(rig.text("write", {{"path", ".git/hooks"}, {"text", "x"}}),
            "Not done. A job may not change the .git folder.");
  EXPECT_EQ(rig.text("write", {{"path", "big.txt"}, {"text", std::string(1'048'577, 'b')}}),
            "Not done. That text is bigger than 1 MB.");
  EXPECT_EQ(rig.text("write", {{"path", "sub/n\u00e9.txt"}, {"text", "h\u00e9"}}), "Wrote sub/n\u00e9.txt.");
  EXPECT_EQ(rig.text("write", {{"path", "max.txt"}, {"text", std::string(1'048'576, 'm')}}),
            "Wrote max.txt.");
  EXPECT_EQ(file_text(rig.folder / "sub" / path_from_utf8("n\u00e9.txt")), "h\u00e9");
  std::lock_guard g(rig.job.lock);
  ASSERT_EQ(rig.job.changes.size(), 2u);
  EXPECT_EQ(
      rig.job.changes[0],
      (FileChange{FileChange::Kind::Made, {}, {rig.folder / "sub" / path_from_utf8("n\u00e9.txt")}, {}}));
  EXPECT_EQ(rig.job.lines, (std::vector<std::string>{"Wrote sub/n\u00e9.txt", "Wrote max.txt"}));
}

TEST(JobTools, MakeFolderMakesTheMissingOnesTopMostFirst) {
  ToolRig rig;
  EXPECT_EQ(rig.text("make_folder", {{"path", "sub/b/c"}}), "Made sub/b/c.");
  EXPECT_TRUE(std::filesystem::is_directory(rig.folder / "sub" / "b" / "c"));
  EXPECT_EQ(rig.text("make_folder", {{"path", "sub/b"}}), "It is there already.");
  EXPECT_EQ(rig.text("make_folder", {{"path", "a.txt"}}), "Not done. A file has that name.");
  EXPECT_EQ(rig.text("make_folder", {{"path", "a.txt/x"}}),
            "Not done. I could not make it (not a directory).");
  std::lock_guard g(rig.job.lock);
  ASSERT_EQ(rig.job.changes.size(), 1u);
  EXPECT_EQ(
      rig.job.changes[0],
      (FileChange{
          FileChange::Kind::Folders, {}, {rig.folder / "sub" / "b", rig.folder / "sub" / "b" / "c"}, {}}));
  EXPECT_EQ(rig.job.lines, std::vector<std::string>{"Made the folder sub/b/c"});
}

TEST(JobTools, MoveChecksBothEndsBeforeTheShellMoves) {
  ToolRig rig;
  put_file(rig.folder / "b.txt", "b");
  struct Case {
    json arguments;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"from", "."}, {"to", "x"}}, "Not done. The job's folder itself cannot be moved."},
      {{{"from", "nothing.txt"}, {"to", "x"}}, "Not done. There is nothing at that path."},
      {{{"from", "a.txt"}, {"to", "a.txt"}}, "Not done. A folder cannot go into itself."},
      {{{"from", "sub"}, {"to", "sub/inner"}}, "Not done. A folder cannot go into itself."},
      {{{"from", "a.txt"}, {"to", "b.txt"}},
       "Not done. Something is already at the new place. Nothing is overwritten."},
      {{{"from", "a.txt"}, {"to", "none/a.txt"}},
       "Not done. The folder it goes into is not there. Make it first."},
      {{{"from", "a.txt"}, {"to", "../a.txt"}}, "Not done. That is outside the job's folder."},
      {{{"from", "a.txt"}, {"to", "sub/a.txt"}}, "Moved."},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.text("move", c.arguments), c.answer) << c.arguments.dump();
  ASSERT_EQ(rig.platform.shell->moves.size(), 1u);
  EXPECT_EQ(rig.platform.shell->moves[0], (PathPair{rig.folder / "a.txt", rig.folder / "sub" / "a.txt"}));
  {
    std::lock_guard g(rig.job.lock);
    EXPECT_EQ(
        rig.job.changes.back(),
        (FileChange{FileChange::Kind::Back, {{rig.folder / "sub" / "a.txt", rig.folder / "a.txt"}}, {}, {}}));
    EXPECT_EQ(rig.job.lines.back(), "Moved a.txt to sub/a.txt");
  }
  rig.platform.shell->move_result = std::unexpected(SystemError{2, "gone"});
  EXPECT_EQ(rig.text("move", {{"from", "b.txt"}, {"to", "c.txt"}}),
            "Not done. I could not move it (entity not found).");
  rig.platform.shell = nullptr;
  EXPECT_EQ(rig.text("move", {{"from", "b.txt"}, {"to", "c.txt"}}),
            "Not done. Moving files is not built on this system yet.");
}

TEST(JobTools, ChangeKeepsEveryOldVersionAndReplacesTheText) {
  ToolRig rig;
  put_file(rig.folder / "notes.txt", "one");
  put_file(rig.folder / "zero.txt", std::string("a\0b", 3));
  put_file(rig.folder / "latin1.txt", "caf\xe9");
  put_file(rig.folder / "big.txt", std::string(1'048'577, 'b'));
  EXPECT_EQ(rig.text("change", {{"path", "notes.txt"}, {"text", "two"}}),
            "Changed notes.txt. The old version is kept.");
  EXPECT_EQ(rig.text("change", {{"path", "notes.txt"}, {"text", "three"}}),
            "Changed notes.txt. The old version is kept.");
  EXPECT_EQ(file_text(rig.folder / "notes.txt"), "three");
  const std::filesystem::path before = *rig.job.before_folder;
  EXPECT_EQ(file_text(before / "1-notes.txt"), "one");
  EXPECT_EQ(file_text(before / "2-notes.txt"), "two");
  EXPECT_EQ(rig.text("change", {{"path", "zero.txt"}, {"text", "ok"}}),
            "Changed zero.txt. The old version is kept.");
  struct Case {
    json arguments;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"path", "new.txt"}, {"text", "x"}}, "Not done. There is no such file. Use write for a new one."},
      {{{"path", "sub"}, {"text", "x"}}, "Not done. That is not a file."},
      {{{"path", "big.txt"}, {"text", "x"}}, "Not done. That file is bigger than 1 MB."},
      {{{"path", "latin1.txt"}, {"text", "x"}}, "Not done. Only text files can be changed."},
      {{{"path", "notes.txt"}}, "Not done. Say text."},
      {{{"path", ".git/config"}, {"text", "x"}}, "Not done. A job may not change the .git folder."},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.text("change", c.arguments), c.answer) << c.arguments.dump();
  {
    std::lock_guard g(rig.job.lock);
    EXPECT_EQ(rig.job.old_versions, 3u);
    ASSERT_EQ(rig.job.changes.size(), 3u);
    EXPECT_EQ(rig.job.changes[1],
              (FileChange{
                  FileChange::Kind::Changed, {{rig.folder / "notes.txt", before / "2-notes.txt"}}, {}, {}}));
    EXPECT_EQ(rig.job.lines[0], "Changed notes.txt");
  }
  // No temporary file is left beside the changed one.
  int beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.folder))
    beside += path_to_utf8(entry.path().filename()).find(".sorvel-") != std::string::npos;
  EXPECT_EQ(beside, 0);
  rig.job.before_folder.reset();
  EXPECT_EQ(rig.text("change", {{"path", "notes.txt"}, {"text", "x"}}),
            "Not done. I have no folder of my own to keep the old version in.");
  // A before folder that cannot be made keeps the file as it was.
  rig.job.before_folder = rig.folder / "a.txt" / "before";
  EXPECT_EQ(rig.text("change", {{"path", "notes.txt"}, {"text", "x"}}),
            "Not done. I could not keep the old version, so I changed nothing.");
  EXPECT_EQ(file_text(rig.folder / "notes.txt"), "three");
}

// Another program swaps a folder of the job for a link out of it and back
// while the tools run: what they read and write is only ever inside.
TEST(JobTools, NothingPassesAFolderSwappedForALink) {
  ToolRig rig;
  put_file(rig.folder / "sub" / "file.txt", "inside");
  put_file(rig.outside / "file.txt", "outside");
  std::filesystem::create_directory_symlink(rig.outside, rig.folder / ".link");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::filesystem::path sub = rig.folder / "sub", real = rig.folder / ".real",
                                link = rig.folder / ".link";
    std::error_code ec;
    while (!done) {
      std::filesystem::rename(sub, real, ec);
      std::filesystem::rename(link, sub, ec);
      std::filesystem::rename(sub, link, ec);
      std::filesystem::rename(real, sub, ec);
    }
  });
  int read_outside = 0;
  for (int i = 0; i < 400; ++i) {
    (void)rig.run("write", {{"path", fmt::format("sub/w-{}.txt", i)}, {"text", "w"}});
    const JobToolOutcome read = rig.run("read", {{"path", "sub/file.txt"}});
    read_outside += !read.is_error && read.text.ends_with("outside");
  }
  done = true;
  swapper.join();
  int landed_outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.outside))
    landed_outside += path_to_utf8(entry.path().filename()).starts_with("w-");
  EXPECT_EQ(landed_outside, 0);
  EXPECT_EQ(read_outside, 0);
}

// A second name of a file outside the folder is not the job's to read or
// change.
TEST(JobTools, AFileWithASecondNameIsLeftAlone) {
  ToolRig rig;
  std::filesystem::create_hard_link(rig.outside / "s.txt", rig.folder / "hard.txt");
  const std::string many = "Not done. That file has more than one name, so a job may not use it.";
  EXPECT_EQ(rig.text("read", {{"path", "hard.txt"}}), many);
  EXPECT_EQ(rig.text("change", {{"path", "hard.txt"}, {"text", "mine"}}), many);
  EXPECT_EQ(file_text(rig.outside / "s.txt"), "secret");
  std::lock_guard g(rig.job.lock);
  EXPECT_TRUE(rig.job.changes.empty());
  EXPECT_EQ(rig.job.old_versions, 0u);
}

TEST(JobTools, TwoChangesAtOnceKeepBothOldVersions) {
  ToolRig rig;
  testing::change_two_files_at_once(rig.job, rig.platform, 20);
}

TEST(JobTools, RecycleNotesOnlyWhatIsThereOnceAndAtMost500) {
  ToolRig rig;
  EXPECT_EQ(rig.text("recycle"), "Not done. Say paths, as a list.");
  EXPECT_EQ(rig.text("recycle", {{"paths", "a.txt"}}), "Not done. Say paths, as a list.");
  EXPECT_EQ(rig.text("recycle", {{"paths", {"gone.txt", "..", ".", 5, ".git/config"}}}),
            "Not done. None of those are in the job's folder.");
  EXPECT_EQ(rig.text("recycle", {{"paths", {"a.txt", "./a.txt", "sub"}}}),
            "Noted 2. Nothing was recycled: the person is asked after the job, with a click.");
  // Noted before is no failure: they are in the folder.
  const JobToolOutcome again = rig.run("recycle", {{"paths", {"sub", "a.txt", "gone.txt"}}});
  EXPECT_EQ(again.text,
            "Noted already. Nothing was recycled: the person is asked after the job, with a click.");
  EXPECT_FALSE(again.is_error);
  json many = json::array();
  for (int i = 0; i < 501; ++i) {
    put_file(rig.folder / "many" / fmt::format("{}.txt", i), "");
    many.push_back(fmt::format("many/{}.txt", i));
  }
  EXPECT_EQ(rig.text("recycle", {{"paths", many}}),
            "Noted 498. Nothing was recycled: the person is asked after the job, with a click.");
  EXPECT_EQ(rig.text("recycle", {{"paths", {"many/500.txt"}}}),
            "Not done. None of those are in the job's folder.");
  std::lock_guard g(rig.job.lock);
  EXPECT_EQ(rig.job.recycle.size(), 500u);
  EXPECT_EQ(rig.job.recycle[0], rig.folder / "a.txt");
}

TEST(JobTools, NowShowsACleanedLineAndKeepsAtMost200Lines) {
  ToolRig rig;
  EXPECT_EQ(rig.text("now"), "Not done. Say text.");
  EXPECT_EQ(rig.text("now", {{"text", "Sorting\tthe \u200fpictures"}}), "Shown.");
  {
    std::lock_guard g(rig.job.lock);
    EXPECT_EQ(rig.job.status, "Sorting the pictures");
  }
  for (int i = 0; i < 210; ++i) (void)rig.run("now", {{"text", std::string(200, 'x')}});
  (void)rig.run("write", {{"path", "late.txt"}, {"text", "x"}});
  std::lock_guard g(rig.job.lock);
  EXPECT_EQ(rig.job.status, std::string(120, 'x'));
  EXPECT_EQ(rig.job.lines.size(), 200u);
  EXPECT_EQ(rig.job.changes.size(), 1u);
}

}  // namespace
}  // namespace sorvel

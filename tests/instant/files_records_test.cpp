#include "instant/files_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using Kind = FileChange::Kind;
using testing::TempFolder;

FileChange leaf(Kind kind, std::vector<fs::path> files) {
  return FileChange{kind, {}, std::move(files), {}};
}
FileChange pairs(Kind kind, std::vector<PathPair> list) {
  return FileChange{kind, std::move(list), {}, {}};
}

void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileLooks, TicksAreTurnedIntoNanosecondsSince1970) {
  constexpr std::int64_t t1970 = 116444736000000000;
  EXPECT_EQ(look_of_entry(false, 5, t1970).modified, 0u);
  EXPECT_EQ(look_of_entry(false, 5, t1970 + 12345678).modified, 1234567800u);
  // Before 1970 there is no time at all, not a wrapped one.
  EXPECT_EQ(look_of_entry(false, 5, t1970 - 1).modified, std::nullopt);
  EXPECT_EQ(look_of_entry(false, 5, 0).modified, std::nullopt);
  // A time too far ahead for 64 bits of nanoseconds saturates.
  EXPECT_EQ(look_of_entry(false, 5, INT64_MAX).modified, UINT64_MAX);
}

TEST(FileLooks, ALookTellsFolderFileAndNothingAndFollowsNoLink) {
  TempFolder temp;
  const fs::path file = temp.path() / "a.txt";
  write(file, "four");
  fs::create_directory(temp.path() / "sub");
  fs::create_symlink(file, temp.path() / "link");
  const std::vector<fs::path> paths{file, temp.path() / "sub", temp.path() / "none", temp.path() / "link"};
  const std::vector<FileLook> looks = take_looks(paths);
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_TRUE(looks[0].present && !looks[0].is_folder);
  EXPECT_EQ(looks[0].size, 4u);
  EXPECT_TRUE(looks[0].modified.has_value());
  EXPECT_TRUE(looks[1].present && looks[1].is_folder);
  EXPECT_EQ(looks[2], FileLook::missing());
  EXPECT_TRUE(looks[3].present && !looks[3].is_folder);
  EXPECT_NE(looks[3].size, 4u);  // the link's own size, not its target's
}

TEST(KeepUnchanged, EachRuleOfMadeAndChanged) {
  TempFolder temp;
  const fs::path gone = temp.path() / "gone";  // a changed file that is no longer there
  const fs::path there = temp.path() / "there";
  write(there, "x");
  const FileLook as_left{true, false, 10, 100};
  struct Case {
    const char* what;
    FileChange change;
    std::vector<FileLook> logged, current;
    std::vector<fs::path> kept_files;
    std::vector<PathPair> kept_pairs;
    std::size_t changed;
  };
  const fs::path a = "/t/a", k = "/k/a";
  const std::vector<Case> cases{
      {"made, unchanged", leaf(Kind::Made, {a}), {as_left}, {as_left}, {a}, {}, 0},
      {"made, no current look", leaf(Kind::Made, {a}), {as_left}, {}, {}, {}, 0},
      {"made, deleted since", leaf(Kind::Made, {a}), {as_left}, {FileLook::missing()}, {}, {}, 0},
      {"made, logged missing", leaf(Kind::Made, {a}), {FileLook::missing()}, {as_left}, {}, {}, 1},
      {"made, no logged look", leaf(Kind::Made, {a}), {}, {as_left}, {}, {}, 1},
      {"made, other size", leaf(Kind::Made, {a}), {as_left}, {{true, false, 11, 100}}, {}, {}, 1},
      {"made, now a folder", leaf(Kind::Made, {a}), {as_left}, {{true, true, 10, 100}}, {}, {}, 1},
      {"made, other time", leaf(Kind::Made, {a}), {as_left}, {{true, false, 10, 101}}, {}, {}, 1},
      {"made, time lost", leaf(Kind::Made, {a}), {as_left}, {{true, false, 10, std::nullopt}}, {}, {}, 1},
      {"made, both without time",
       leaf(Kind::Made, {a}),
       {{true, false, 10, std::nullopt}},
       {{true, false, 10, std::nullopt}},
       {a},
       {},
       0},
      {"changed, deleted since",
       pairs(Kind::Changed, {{gone, k}}),
       {as_left},
       {FileLook::missing()},
       {},
       {{gone, k}},
       0},
      {"changed, missing look but back again", pairs(Kind::Changed, {{there, k}}), {as_left}, {}, {}, {}, 1},
      {"changed, no logged look", pairs(Kind::Changed, {{there, k}}), {}, {as_left}, {}, {}, 1},
      {"changed, edited", pairs(Kind::Changed, {{there, k}}), {as_left}, {{true, false, 12, 100}}, {}, {}, 1},
      {"changed, unchanged", pairs(Kind::Changed, {{there, k}}), {as_left}, {as_left}, {}, {{there, k}}, 0},
  };
  for (const Case& c : cases) {
    std::size_t cursor = 0, changed = 0;
    const FileChange kept = keep_unchanged(c.change, c.logged, c.current, cursor, changed);
    EXPECT_EQ(kept.files, c.kept_files) << c.what;
    EXPECT_EQ(kept.pairs, c.kept_pairs) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(cursor, 1u) << c.what;
  }
}

TEST(KeepUnchanged, StepsKeepTheirShapeAndTheCursorRunsAcrossThem) {
  const FileLook left{true, false, 1, 1};
  const FileChange job = steps_change({leaf(Kind::Made, {"/a", "/b"}), pairs(Kind::Back, {{"/c", "/d"}}),
                                       pairs(Kind::Changed, {{"/e", "/k/e"}})});
  std::size_t cursor = 0, changed = 0;
  const std::vector<FileLook> logged{left, left, left};
  const std::vector<FileLook> current{left, {true, false, 2, 1}, left};
  const FileChange kept = keep_unchanged(job, logged, current, cursor, changed);
  ASSERT_EQ(kept.steps.size(), 3u);
  EXPECT_EQ(kept.steps[0].files, std::vector<fs::path>{"/a"});
  EXPECT_EQ(kept.steps[1], job.steps[1]);
  EXPECT_EQ(kept.steps[2], job.steps[2]);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(changed, 1u);
}

TEST(StillUndoable, ByKind) {
  TempFolder temp;
  const fs::path here = temp.path() / "here", away = temp.path() / "away";
  write(here, "x");
  EXPECT_EQ(still_undoable(leaf(Kind::Made, {here, away})), leaf(Kind::Made, {here}));
  EXPECT_EQ(still_undoable(leaf(Kind::Folders, {away})), std::nullopt);
  // A new thing where a recycled one stood keeps it from coming back.
  EXPECT_EQ(still_undoable(leaf(Kind::Trashed, {here, away})), leaf(Kind::Trashed, {away}));
  EXPECT_EQ(still_undoable(pairs(Kind::Back, {{here, away}, {away, here}})),
            pairs(Kind::Back, {{here, away}}));
  EXPECT_EQ(still_undoable(pairs(Kind::Changed, {{away, here}, {here, away}})),
            pairs(Kind::Changed, {{away, here}}));
  EXPECT_EQ(still_undoable(pairs(Kind::Back, {})), std::nullopt);
  // A job with anything left is undone whole; with nothing, not at all.
  const FileChange job = steps_change({leaf(Kind::Made, {away}), leaf(Kind::Made, {here})});
  EXPECT_EQ(still_undoable(job), job);
  EXPECT_EQ(still_undoable(steps_change({leaf(Kind::Made, {away}), leaf(Kind::Trashed, {here})})),
            std::nullopt);
}

TEST(PlanUndo, SentencesAndOperations) {
  const std::vector<PathPair> five{
      {"/n/1", "/o/one"}, {"/n/2", "/o/two"}, {"/n/3", "/o/three"}, {"/n/4", "/o/four"}, {"/n/5", "/o/five"}};
  UndoPlan back = plan_undo(pairs(Kind::Back, five));
  EXPECT_EQ(back.sentence, "Put back one, two, three and 2 more.");
  std::vector<PathPair> reversed;
  for (const auto& [now, before] : five) reversed.emplace_back(now, before);
  EXPECT_EQ(back.op, FileOp{file_op::MovePairs{reversed}});
  EXPECT_EQ(plan_undo(leaf(Kind::Made, {"/a"})).sentence, "Moved what I made to the Recycle Bin.");
  EXPECT_EQ(plan_undo(leaf(Kind::Folders, {"/a"})).op, FileOp{file_op::RecycleEmptyFolders{{"/a"}}});
  EXPECT_EQ(plan_undo(leaf(Kind::Trashed, {"/a"})).sentence, "Put it back from the Recycle Bin.");
  EXPECT_EQ(plan_undo(pairs(Kind::Changed, {{"/d/notes.txt", "/k/1"}})).sentence,
            "Put back how notes.txt was before.");
  // A job is taken back last change first.
  const FileChange job = steps_change({leaf(Kind::Folders, {"/j/out"}), leaf(Kind::Made, {"/j/out/x"}),
                                       pairs(Kind::Back, {{"/j/b", "/j/a"}})});
  UndoPlan undo = plan_undo(job);
  EXPECT_EQ(undo.sentence, "Took back what the job did.");
  EXPECT_EQ(undo.op, (FileOp{file_op::Sequence{{FileOp{file_op::MovePairs{{{"/j/b", "/j/a"}}}},
                                                FileOp{file_op::ToRecycleBin{{"/j/out/x"}}},
                                                FileOp{file_op::RecycleEmptyFolders{{"/j/out"}}}}}}));
}

TEST(SameAction, KindListsAndPaths) {
  EXPECT_TRUE(same_action(leaf(Kind::Made, {"/a/b"}), leaf(Kind::Made, {"/a//b"})));
  EXPECT_FALSE(same_action(leaf(Kind::Made, {"/a/b"}), leaf(Kind::Trashed, {"/a/b"})));
  EXPECT_FALSE(same_action(leaf(Kind::Made, {"/a/b"}), leaf(Kind::Made, {"/a/b", "/a/c"})));
  EXPECT_FALSE(same_action(pairs(Kind::Back, {{"/a", "/b"}}), pairs(Kind::Back, {{"/a", "/c"}})));
#ifdef _WIN32
  EXPECT_TRUE(
      same_action(leaf(Kind::Made, {"C:\\Users\\Me\\a.zip"}), leaf(Kind::Made, {"c:\\users\\me\\A.ZIP"})));
#else
  EXPECT_FALSE(same_action(leaf(Kind::Made, {"/Me/a"}), leaf(Kind::Made, {"/me/a"})));
#endif
  EXPECT_TRUE(same_action(steps_change({leaf(Kind::Made, {"/a"}), leaf(Kind::Made, {"/b"})}),
                          steps_change({leaf(Kind::Made, {"/a"}), leaf(Kind::Made, {"/b"})})));
  EXPECT_FALSE(same_action(steps_change({leaf(Kind::Made, {"/a"}), leaf(Kind::Made, {"/b"})}),
                           steps_change({leaf(Kind::Made, {"/b"}), leaf(Kind::Made, {"/a"})})));
}

TEST(FinishUndoRecord, LooksAtEveryPathWhereItLiesNow) {
  TempFolder temp;
  write(temp.path() / "final.txt", "done");
  const FileChange job =
      steps_change({leaf(Kind::Made, {temp.path() / "draft.txt"}),
                    pairs(Kind::Back, {{temp.path() / "final.txt", temp.path() / "draft.txt"}})});
  const FileActionRecord record = finish_undo_record(job);
  ASSERT_EQ(record.looks.size(), 1u);
  EXPECT_TRUE(record.looks[0].present);
  EXPECT_EQ(record.looks[0].size, 4u);
}

TEST(FinishUndoRecord, AFolderHeldWholeIsLookedAtWithAllItHolds) {
  TempFolder temp;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(240);
  for (const char* name : {"whole", "listed"}) {
    fs::create_directories(temp.path() / name / "sub");
    write(temp.path() / name / "sub" / "x.txt", "x");
    fs::last_write_time(temp.path() / name / "sub" / "x.txt", old_time);
    fs::last_write_time(temp.path() / name / "sub", old_time);
  }
  const fs::path whole = temp.path() / "whole", listed = temp.path() / "listed";
  const FileChange unzipped = leaf(Kind::Made, {whole});
  const FileChange copied = leaf(Kind::Made, {listed, listed / "sub", listed / "sub" / "x.txt"});
  const FileActionRecord before_whole = finish_undo_record(unzipped);
  const FileActionRecord before_listed = finish_undo_record(copied);
  // The listed folder's look is its own entry: its contents speak for
  // themselves, so an edit among them is counted once.
  EXPECT_EQ(before_listed.looks, take_looks(action_paths(copied)));

  // Edited in place a minute on (clearly later than anything made above).
  const auto later = fs::file_time_type::clock::now() + std::chrono::minutes(1);
  for (const fs::path& x : {whole / "sub" / "x.txt", listed / "sub" / "x.txt"}) {
    write(x, "y");
    fs::last_write_time(x, later);
  }
  const std::vector<FileLook> now_whole = record_looks(unzipped);
  ASSERT_EQ(now_whole.size(), 1u);
  EXPECT_TRUE(now_whole[0].is_folder);
  EXPECT_NE(now_whole[0], before_whole.looks[0]);
  EXPECT_EQ(take_looks(std::vector<fs::path>{whole}), std::vector<FileLook>{before_whole.looks[0]})
      << "the folder's own entry did not change, which is the point";
  const std::vector<FileLook> now_listed = record_looks(copied);
  EXPECT_EQ(now_listed[0], before_listed.looks[0]);
  EXPECT_EQ(now_listed[1], before_listed.looks[1]);
  EXPECT_NE(now_listed[2], before_listed.looks[2]);
}

}  // namespace
}  // namespace sorvel

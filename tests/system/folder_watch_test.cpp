#include "system/folder_watch.h"

#include <gtest/gtest.h>

#include "support/folder_watch_cases.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

void fill(const fs::path& folder) {
  fs::create_directories(folder / "sub");
  ASSERT_TRUE(write_whole_file(folder / "a.txt", "a"));
}

TEST(FolderWatch, EachKindTellsItsChangesAndNoOthers) {
  for (const testing::FolderWatchCase& c : testing::folder_watch_cases) {
    SCOPED_TRACE(c.change);
    TempFolder folder("watch");
    fill(folder.path());
    std::unique_ptr<FolderWatch> watch = make_folder_watch();
    ASSERT_TRUE(watch->watch(folder.path(), c.what));
    EXPECT_FALSE(watch->changed());
    c.make(folder.path());
    // What is not told is not told a while later either.
    EXPECT_EQ(testing::told_soon(*watch, std::chrono::milliseconds(c.told ? 3000 : 200)), c.told);
  }
}

TEST(FolderReads, EveryFolderOnTheWayIsWatchedAndAChangeDropsTheWatchesBelowIt) {
  TempFolder top("reads");
  const fs::path deep = top.path() / "a" / "b";
  fs::create_directories(deep);
  std::unique_ptr<FolderWatch> watch = make_folder_watch();
  {
    const FolderReads reads(*watch);
    note_presence(deep / "c" / "file.txt");  // c is not there yet
    EXPECT_FALSE(reads.blind());
  }
  const std::size_t watched = watch->count();
  // The root and every folder down to b.
  EXPECT_EQ(watched, static_cast<std::size_t>(std::distance(deep.begin(), deep.end())));
  EXPECT_FALSE(watch->changed());
  // Making c is told by b's watch; a file beside a, in a folder watched
  // only for its folders, is not.
  ASSERT_TRUE(write_whole_file(top.path() / "beside.txt", "x"));
  EXPECT_FALSE(watch->changed());
  fs::create_directory(deep / "c");
  EXPECT_TRUE(watch->changed());
  EXPECT_EQ(watch->count(), watched - 1);
  // Renaming a takes b with it: both watches go, and the next look watches
  // the folders at their places again.
  fs::rename(top.path() / "a", top.path() / "a2");
  EXPECT_TRUE(watch->changed());
  EXPECT_EQ(watch->count(), watched - 3);
  fs::rename(top.path() / "a2", top.path() / "a");
  {
    const FolderReads reads(*watch);
    note_presence(deep / "c" / "file.txt");
  }
  EXPECT_EQ(watch->count(), watched + 1);
  EXPECT_FALSE(watch->changed());
  ASSERT_TRUE(write_whole_file(deep / "c" / "file.txt", "x"));
  EXPECT_TRUE(watch->changed());
}

TEST(FolderReads, ARelativePathCannotBeWatched) {
  std::unique_ptr<FolderWatch> watch = make_folder_watch();
  const FolderReads reads(*watch);
  note_names_in(fs::path("models"));
  EXPECT_TRUE(reads.blind());
}

}  // namespace
}  // namespace sorvel

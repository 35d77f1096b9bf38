#include "store_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

class StoreFileTest : public ::testing::Test {
 protected:
  fs::path file(const char* name = "store.txt") const { return temp_.path() / name; }
  testing::TempFolder temp_{"store-file"};
};

TEST_F(StoreFileTest, MissingIsEmptyAndAFolderIsUnreadable) {
  StoreFile store(file(), 100);
  EXPECT_EQ(store.read().kind, StoreRead::Kind::Missing);
  fs::create_directories(file());
  StoreRead read = store.read();
  EXPECT_EQ(read.kind, StoreRead::Kind::Unreadable);
  EXPECT_FALSE(read.error.empty());
  // Deleting never takes a folder in the file's place.
  EXPECT_FALSE(store.remove());
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(StoreFileTest, AFileLongerThanTheLimitIsKeptAsideWhole) {
  put_file(file(), "0123456789abc");
  StoreFile store(file(), 10);
  StoreRead read = store.read();
  EXPECT_EQ(read.kind, StoreRead::Kind::TooLong);
  EXPECT_EQ(read.bytes, "0123456789");
  ASSERT_TRUE(store.write("mine"));
  EXPECT_EQ(file_text(file("store.broken.txt")), "0123456789abc");
  EXPECT_EQ(file_text(file()), "mine");
  // Its own file is never kept aside; a copy that is due goes to the next
  // free name.
  ASSERT_TRUE(store.write("mine again"));
  store.keep_copy_before_rewrite();
  ASSERT_TRUE(store.remove());
  EXPECT_EQ(file_text(file("store.broken 2.txt")), "mine again");
  EXPECT_EQ(file_text(file()), "<missing>");
  EXPECT_FALSE(fs::exists(file("store.broken 3.txt")));
}

TEST_F(StoreFileTest, AClearTakesOnlyTheFilesKeptCopies) {
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {"store.broken.txt", true},
      {"store.broken 2.txt", true},
      {"store.broken 17.txt", true},
      {"store.txt.new", true},
      {"store.broken.txt.bak", false},
      {"store.broken x.txt", false},
      {"store.broken 2.md", false},
      {"store.broken2.txt", false},
      {"store.broken .txt", false},
      {"other.broken.txt", false},
      {"store.txt", false},
  };
  for (const Case& c : cases) put_file(file(c.name), "x");
  fs::create_directories(file("store.broken 3.txt"));
  StoreFile store(file(), 100);
  EXPECT_EQ(store.remove_kept_copies(), std::vector<fs::path>{});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(file(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(file("store.broken 3.txt")));
  // The clear itself sets nothing aside, even when a copy was due.
  put_file(file(), "0123456789abc");
  StoreFile small(file(), 10);
  ASSERT_EQ(small.read().kind, StoreRead::Kind::TooLong);
  ASSERT_TRUE(small.clear_write("[]"));
  EXPECT_EQ(file_text(file()), "[]");
  EXPECT_FALSE(fs::exists(file("store.broken.txt")));
  small.keep_copy_before_rewrite();
  ASSERT_TRUE(small.clear_remove());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(file("store.broken.txt")));
  EXPECT_EQ(copies_left_sentence({file("store.broken.txt"), file("store.broken 2.txt")}),
            "I could not delete the kept copies store.broken.txt, store.broken 2.txt, so a copy of what I "
            "cleared is still there.");
}

TEST_F(StoreFileTest, WithoutAPathNothingHappens) {
  StoreFile store;
  EXPECT_EQ(store.read().kind, StoreRead::Kind::Missing);
  EXPECT_TRUE(store.write("x"));
  EXPECT_TRUE(store.remove());
}

}  // namespace
}  // namespace sorvel

#include "store_file.h"

#include <gtest/gtest.h>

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

TEST_F(StoreFileTest, WithoutAPathNothingHappens) {
  StoreFile store;
  EXPECT_EQ(store.read().kind, StoreRead::Kind::Missing);
  EXPECT_TRUE(store.write("x"));
  EXPECT_TRUE(store.remove());
}

}  // namespace
}  // namespace sorvel

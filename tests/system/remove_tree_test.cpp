#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

TEST(RemoveTree, TakesEverythingButLinksAndTheFoldersThatHoldThem) {
  testing::TempFolder root;
  const fs::path tree = root.path() / "tree";
  put_file(tree / "a.txt", "a");
  put_file(tree / "plain" / "b.txt", "b");
  put_file(tree / "holder" / "c.txt", "c");
  put_file(root.path() / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root.path() / "outside", tree / "holder" / "out");
  fs::create_symlink(root.path() / "outside" / "keep.txt", tree / "f.txt");
  EXPECT_FALSE(remove_tree_leaving_links(tree));
  EXPECT_FALSE(fs::exists(tree / "a.txt"));
  EXPECT_FALSE(fs::exists(tree / "plain"));
  EXPECT_FALSE(fs::exists(tree / "holder" / "c.txt"));
  EXPECT_TRUE(fs::is_symlink(tree / "holder" / "out"));
  EXPECT_TRUE(fs::is_symlink(tree / "f.txt"));
  EXPECT_EQ(file_text(root.path() / "outside" / "keep.txt"), "keep");
  // A link named itself stays too.
  EXPECT_FALSE(remove_tree_leaving_links(tree / "holder" / "out"));
  EXPECT_TRUE(fs::exists(root.path() / "outside"));
  fs::remove(tree / "holder" / "out");
  fs::remove(tree / "f.txt");
  EXPECT_TRUE(remove_tree_leaving_links(tree));
  EXPECT_FALSE(fs::exists(tree));
}

}  // namespace
}  // namespace sorvel

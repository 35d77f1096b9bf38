#include "instant/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "shortcut";
}

TEST(WalkFolderFilesTest, FindsShortcutsDownToFourLevels) {
  TempFolder root;
  const fs::path r = root.path();
  touch(r / "a" / "b" / "c" / "d" / "Four Deep.LNK");
  touch(r / "a" / "b" / "c" / "d" / "e" / "Five Deep.lnk");
  touch(r / "Top.lnk");
  touch(r / "x" / "Notepad.Lnk");
  touch(r / ".lnk");
  touch(r / "plain.txt");
  touch(r / "Café Tool.lnk");
  struct Case {
    std::string wanted;
    std::optional<fs::path> found;
  } cases[] = {
      {"four deep", r / "a" / "b" / "c" / "d" / "Four Deep.LNK"},
      {"five deep", std::nullopt},
      {"top", r / "Top.lnk"},
      {"notepad", r / "x" / "Notepad.Lnk"},
      {"", std::nullopt},  // a bare ".lnk" has no name
      {"plain", std::nullopt},
      {"café tool", r / "Café Tool.lnk"},
      {"Top", std::nullopt},  // the caller lower-cases
  };
  for (const auto& c : cases) EXPECT_EQ(walk_folder_files(r, c.wanted, 0), c.found) << c.wanted;
  EXPECT_FALSE(walk_folder_files(r / "missing", "top", 0).has_value());
  // Started deeper, fewer levels are left.
  EXPECT_TRUE(walk_folder_files(r / "a", "four deep", 1).has_value());
  EXPECT_FALSE(walk_folder_files(r / "a", "four deep", 2).has_value());
}

TEST(WalkFolderFilesTest, NeverEntersALinkedFolder) {
  TempFolder root, elsewhere;
  touch(elsewhere.path() / "Hidden.lnk");
  fs::create_symlink(elsewhere.path(), root.path() / "linked");
  EXPECT_FALSE(walk_folder_files(root.path(), "hidden", 0).has_value());
  EXPECT_TRUE(walk_folder_files(elsewhere.path(), "hidden", 0).has_value());
}

}  // namespace
}  // namespace sorvel

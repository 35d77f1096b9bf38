#include "safe_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  testing::TempFolder temp_{"safe-file"};
  const fs::path folder_ = temp_.path();
};

TEST_F(SafeFileTest, CreatesMissingFoldersAndLeavesNoSideFile) {
  fs::path path = folder_ / "Sorvel" / "skills" / "notes.md";
  ASSERT_TRUE(save_file_safely(path, "line one\nline two\n"));
  EXPECT_EQ(contents(path), "line one\nline two\n");
  EXPECT_FALSE(fs::exists(folder_ / "Sorvel" / "skills" / "notes.md.new"));
}

TEST_F(SafeFileTest, EmptyContentGivesAnEmptyFile) {
  fs::path path = folder_ / "memory.md";
  ASSERT_TRUE(save_file_safely(path, ""));
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(SafeFileTest, ReplacesAnOldFileWholeAndReusesAStaleSideFile) {
  fs::path path = folder_ / "saved-steps.json";
  put(path, "old content that is longer than the new one\n");
  put(folder_ / "saved-steps.json.new", "left over from a failed save, also longer than the new content");
  ASSERT_TRUE(save_file_safely(path, "new\n"));
  EXPECT_EQ(contents(path), "new\n");
  EXPECT_FALSE(fs::exists(folder_ / "saved-steps.json.new"));
}

TEST_F(SafeFileTest, PathWithoutFolderPartIsWrittenInTheCurrentFolder) {
  fs::path before = fs::current_path();
  fs::current_path(folder_);
  auto saved = save_file_safely(path_from_utf8("timers.txt"), "10:00 tea\n");
  fs::current_path(before);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(contents(folder_ / "timers.txt"), "10:00 tea\n");
}

TEST_F(SafeFileTest, FailuresCarryTheSystemsWordsAndKeepTheOldFile) {
  // The folder cannot be made: a file stands where it should be.
  put(folder_ / "blocked", "a file, not a folder");
  auto no_folder = save_file_safely(folder_ / "blocked" / "history.jsonl", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().empty());

  // The side file cannot be written: a folder holds its name.
  fs::path path = folder_ / "history.jsonl";
  put(path, "kept\n");
  fs::create_directory(folder_ / "history.jsonl.new");
  auto no_side = save_file_safely(path, "lost\n");
  ASSERT_FALSE(no_side);
  EXPECT_FALSE(no_side.error().empty());
  EXPECT_EQ(contents(path), "kept\n");
}

}  // namespace
}  // namespace sorvel

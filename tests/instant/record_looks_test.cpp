#include "instant/record_looks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace sorvel {
namespace {

TEST(RecordLooks, EachPathIsLookedAtItselfAndInOrder) {
  testing::TempFolder temp("looks");
  const std::filesystem::path file = temp.path() / "a.txt";
  const std::filesystem::path folder = temp.path() / "sub";
  const std::filesystem::path link = temp.path() / "link";
  std::ofstream(file) << "12345";
  std::filesystem::create_directory(folder);
  std::error_code ec;
  std::filesystem::create_directory_symlink(folder, link, ec);
  ASSERT_FALSE(ec) << ec.message();

  const std::vector<FileLook> looks = take_looks({folder, temp.path() / "gone", file, link});
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_TRUE(looks[0].present && looks[0].is_folder);
  EXPECT_EQ(looks[1], FileLook::missing());
  EXPECT_TRUE(looks[2].present);
  EXPECT_FALSE(looks[2].is_folder);
  EXPECT_EQ(looks[2].size, 5u);
  ASSERT_TRUE(looks[2].modified.has_value());
  EXPECT_GT(*looks[2].modified, 1'600'000'000ull * 1'000'000'000ull);
  EXPECT_TRUE(looks[3].present);
  EXPECT_FALSE(looks[3].is_folder);                   // a link to a folder is no folder
  EXPECT_EQ(take_looks({file}), take_looks({file}));  // an untouched file reads the same

  // The record takes the looks of the paths the change leaves, where the
  // later moves put them.
  FileChange made{FileChange::Kind::Made, {}, {temp.path() / "new.txt"}, {}};
  FileChange back{FileChange::Kind::Back, {{file, temp.path() / "new.txt"}}, {}, {}};
  const FileActionRecord record = finish_undo_record(steps_change({made, back}));
  ASSERT_EQ(record.looks.size(), 1u);
  EXPECT_EQ(record.looks[0].size, 5u);
}

}  // namespace
}  // namespace sorvel

#include "app_run/file_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {
namespace {

bool on_disk(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

std::filesystem::path write(const TempFolder& dir, const std::string& name, const std::string& text) {
  auto path = dir.path() / path_from_utf8(name);
  EXPECT_TRUE(write_file_flushed(path, text).has_value());
  return path;
}

TEST(FileGuard, DeletesOnlyFilesThatStillHoldWhatWasWritten) {
  struct Row {
    const char* name;
    const char* now;  // what the file holds at the end; nullptr: gone already
    bool deleted;
  };
  const std::vector<Row> rows = {
      {"untouched", "5000 abc", true}, {"edited", "5000 abd", false}, {"longer", "5000 abc\n", false},
      {"shorter", "5000 ab", false},   {"emptied", "", false},        {"removed", nullptr, false},
  };
  TempFolder dir("guard");
  FileGuard guard;
  std::vector<std::filesystem::path> paths;
  for (const Row& row : rows) {
    auto path = write(dir, row.name, "5000 abc");
    guard.add(path, "5000 abc");
    paths.push_back(path);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].now) {
      write(dir, rows[i].name, rows[i].now);
    } else {
      std::filesystem::remove(paths[i]);
    }
  }
  guard.release();
  EXPECT_TRUE(guard.entries().empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(on_disk(paths[i]), rows[i].now && !rows[i].deleted);
  }
}

TEST(FileGuard, RunsWhenDroppedAndNotAgainAfterAMoveOrARelease) {
  TempFolder dir("guard");
  auto a = write(dir, "a.txt", "one");
  auto b = write(dir, "b.txt", "two");
  {
    FileGuard outer;
    {
      FileGuard inner;
      inner.add(a, "one");
      inner.add(b, "two");
      outer = std::move(inner);
      EXPECT_TRUE(inner.entries().empty());
    }
    // The moved-from guard let nothing go.
    EXPECT_TRUE(on_disk(a));
    ASSERT_EQ(outer.entries().size(), 2u);
    // A file written anew after the release is no longer the guard's.
    outer.release();
    EXPECT_FALSE(on_disk(a));
    write(dir, "a.txt", "one");
  }
  EXPECT_TRUE(on_disk(a));
  EXPECT_FALSE(on_disk(b));
}

TEST(FileGuard, DroppingOneEntryKeepsItsFile) {
  TempFolder dir("guard");
  auto a = write(dir, "a.txt", "one");
  auto b = write(dir, "b.txt", "two");
  {
    FileGuard guard;
    guard.add(a, "one");
    guard.add(b, "two");
    EXPECT_TRUE(guard.drop_entry(a));
    EXPECT_FALSE(guard.drop_entry(a));
    EXPECT_TRUE(on_disk(a));
  }
  EXPECT_TRUE(on_disk(a));
  EXPECT_FALSE(on_disk(b));
}

}  // namespace
}  // namespace sorvel::testing

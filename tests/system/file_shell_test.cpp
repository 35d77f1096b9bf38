#include "system/file_shell.h"

#include <gtest/gtest.h>

#include <set>

#include "support/recycle_index_file.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A world where exactly these paths exist.
auto existing(std::set<std::string> paths) {
  return [paths = std::move(paths)](const fs::path& p) { return paths.count(path_to_utf8(p)) > 0; };
}

TEST(SelectionOutputTest, KeepsExistingAbsolutePathsInOrderAcrossLineEndings) {
  const auto exists = existing({"/a/one.txt", "/a/two words.txt", "/a/dir"});
  auto got = selection_from_output(
      "\r\n/a/two words.txt  \r\n/a/one.txt\t\nrelative.txt\n/a/gone.txt\n/a/dir\n", exists);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<fs::path>{"/a/two words.txt", "/a/one.txt", "/a/dir"}));
}

TEST(SelectionOutputTest, JudgesTabsAndEmptySelections) {
  const auto exists = existing({"/a/one.txt", "/a/two.txt"});
  struct Case {
    const char* output;
    const char* message;  // null: a list
  } cases[] = {
      {"\n/a/one.txt\n\n/a/two.txt\n", "Several Explorer tabs have files selected. Keep one."},
      {"\n\n", "Several Explorer tabs have files selected. Keep one."},
      {"  \r\n/a/one.txt\r\n \t\r\n/a/two.txt", "Several Explorer tabs have files selected. Keep one."},
      {"", "Select the files first."},
      {"\n", "Select the files first."},
      {"one.txt\n/a/missing\n", "Select the files first."},
      // A final line feed opens no further, empty line.
      {"\n/a/one.txt\n", nullptr},
      {"/a/one.txt", nullptr},
  };
  for (const auto& c : cases) {
    auto got = selection_from_output(c.output, exists);
    if (c.message) {
      ASSERT_FALSE(got) << c.output;
      EXPECT_EQ(got.error(), c.message) << c.output;
    } else {
      ASSERT_TRUE(got) << c.output << ": " << got.error();
      EXPECT_EQ(*got, std::vector<fs::path>{"/a/one.txt"});
    }
  }
}

TEST(RecyclableTest, RefusesTheWholeListForOneRelativePathOrWildcard) {
  EXPECT_TRUE(check_recyclable({"/a/one.txt", "/b/two"}));
  const std::vector<std::vector<fs::path>> refused = {
      {"/a/one.txt", "two.txt"}, {"/a/*.txt"}, {"/a/b?.txt"}, {"/?/a/long.txt"}};
  for (const auto& paths : refused) {
    auto got = check_recyclable(paths);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Only full paths can be recycled.");
  }
  auto none = check_recyclable({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "There is nothing to recycle.");
}

TEST(KnownFolderTest, ValueNamesOfTheUserShellFolders) {
  EXPECT_EQ(known_folder_value_name(KnownFolder::Desktop), "Desktop");
  EXPECT_EQ(known_folder_value_name(KnownFolder::Documents), "Personal");
  EXPECT_EQ(known_folder_value_name(KnownFolder::Downloads), "{374DE290-123F-4565-9164-39C4925E467B}");
  EXPECT_EQ(known_folder_value_name(KnownFolder::Pictures), "My Pictures");
  EXPECT_EQ(known_folder_value_name(KnownFolder::Music), "My Music");
  EXPECT_EQ(known_folder_value_name(KnownFolder::Videos), "My Video");
}

TEST(RecycleIndexTest, ReadsBothVersions) {
  const std::u16string path = u"C:\\Docs\\r\u00e9sum\u00e9 \U0001F600.txt";
  for (std::uint64_t version : {1u, 2u}) {
    auto got = parse_recycle_index(recycle_index_file(version, 0x01DB0000'12345678ull, path));
    ASSERT_TRUE(got) << version;
    EXPECT_EQ(got->deleted, 0x01DB0000'12345678ull);
    EXPECT_EQ(got->path, "C:\\Docs\\r\u00e9sum\u00e9 \U0001F600.txt");
  }
}

TEST(RecycleIndexTest, EdgesOfTheBytes) {
  // No NUL: the path runs to the end; an odd last byte is left out.
  std::string no_nul;
  put_u64_le(no_nul, 2);
  put_u64_le(no_nul, 0);
  put_u64_le(no_nul, 7);
  no_nul += std::string(4, '\0');
  put_utf16_le(no_nul, u"C:\\x");
  auto got = parse_recycle_index(no_nul + 'Z');
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, "C:\\x");
  EXPECT_EQ(got->deleted, 7u);

  // Exactly the header: an empty path.
  std::string header = recycle_index_file(2, 5, u"").substr(0, 28);
  ASSERT_TRUE(parse_recycle_index(header));
  EXPECT_EQ(parse_recycle_index(header)->path, "");

  std::string unpaired;
  put_u64_le(unpaired, 1);
  put_u64_le(unpaired, 0);
  put_u64_le(unpaired, 0);
  put_utf16_le(unpaired, u"C:\\a");
  put_utf16_le(unpaired, std::u16string(1, static_cast<char16_t>(0xD83D)));
  put_utf16_le(unpaired, u"b");
  std::string lone_low = unpaired;
  lone_low[lone_low.size() - 4] = '\x00';
  lone_low[lone_low.size() - 3] = '\xDC';

  EXPECT_FALSE(parse_recycle_index(unpaired));
  EXPECT_FALSE(parse_recycle_index(lone_low));
  EXPECT_FALSE(parse_recycle_index(std::string("\x01\0\0\0\0\0\0", 7)));
  EXPECT_FALSE(parse_recycle_index(recycle_index_file(1, 0, u"C:\\a").substr(0, 23)));
  EXPECT_FALSE(parse_recycle_index(recycle_index_file(2, 0, u"C:\\a").substr(0, 27)));
  EXPECT_FALSE(parse_recycle_index(recycle_index_file(3, 0, u"C:\\a")));
  EXPECT_FALSE(parse_recycle_index(recycle_index_file(0, 0, u"C:\\a")));
}

TEST(RecycleCandidateTest, NewestWinsAndALaterOneWinsATie) {
  EXPECT_FALSE(newest_candidate({}, std::nullopt));
  std::vector<RecycleCandidate> c = {{"i1", "r1", 10}, {"i2", "r2", 30}, {"i3", "r3", 20}, {"i4", "r4", 30}};
  EXPECT_EQ(newest_candidate(c, std::nullopt)->item, "r4");
  c.pop_back();
  EXPECT_EQ(newest_candidate(c, std::nullopt)->item, "r2");
}

TEST(RecycleCandidateTest, WithATimeTheNewestByThenWinsAndLaterOnesStay) {
  const std::vector<RecycleCandidate> c = {{"i1", "r1", 10}, {"i2", "r2", 30}, {"i3", "r3", 20}};
  struct Case {
    std::uint64_t by;
    std::optional<std::string> item;
  } cases[] = {{30, "r2"}, {29, "r3"}, {20, "r3"}, {19, "r1"}, {10, "r1"}, {9, std::nullopt}};
  for (const Case& k : cases) {
    auto got = newest_candidate(c, k.by);
    EXPECT_EQ(got ? std::optional<std::string>(got->item.string()) : std::nullopt, k.item) << k.by;
  }
}

TEST(RecycleCandidateTest, ALoggedTimeBoundsWithTwoSecondsToSpare) {
  constexpr std::uint64_t t1970 = 116444736000000000;
  EXPECT_EQ(recycled_by_time(0), t1970 + 20000000);
  EXPECT_EQ(recycled_by_time(1'700'000'000), t1970 + 1'700'000'002ull * 10000000);
  EXPECT_EQ(recycled_by_time(UINT64_MAX), UINT64_MAX);
}

TEST(RecycleJudgeTest, OnlyWhatReachedABinIsAMoveThere) {
  const std::string not_all = "Windows did not move everything to the Recycle Bin.";
  const std::string for_good = "Windows deleted that for good: it could not go to the Recycle Bin.";
  using B = BinFind;
  struct Case {
    const char* what;
    RecycleReport report;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases{
      {"all in the bin", {false, 0, {B::InBin, B::InBin}, 5, 5}, std::nullopt},
      {"the person said no to deleting for good", {true, 1, {B::InBin}, 5, 6}, not_all},
      {"aborted though nothing is left", {true, 0, {B::InBin}, 5, 6}, not_all},
      {"one left though the shell said done", {false, 1, {B::InBin}, 5, 6}, not_all},
      {"gone, and not in its drive's bin", {false, 0, {B::InBin, B::NotInBin}, 5, 7}, for_good},
      {"no bin to look in, and the count grew",
       {false, 0, {B::CannotTell, B::CannotTell}, 5, 7},
       std::nullopt},
      {"no bin to look in, and the count grew too little",
       {false, 0, {B::CannotTell, B::CannotTell}, 5, 6},
       for_good},
      {"no bin to look in, and no count", {false, 0, {B::CannotTell}, std::nullopt, 6}, std::nullopt},
  };
  for (const Case& c : cases) {
    Done judged = judge_recycle(c.report);
    EXPECT_EQ(judged ? std::nullopt : std::optional<std::string>(judged.error()), c.failure) << c.what;
  }
}

}  // namespace
}  // namespace sorvel

#include "instant/words.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

TEST(DropFillerWords, DropsSmallWordsAndOneFinalS) {
  EXPECT_EQ(drop_filler_words({"remember", "my", "cats", "fact", "bus"}),
            (std::vector<std::string>{"remember", "cat", "bus"}));
  EXPECT_EQ(
      drop_filler_words({"a", "i", "x", "is", "ox", "the", "gas", "this", "abouts", "about", "glass", ""}),
      (std::vector<std::string>{"x", "ox", "gas", "about", "glas", ""}));
}

TEST(JoinNames, NamesAtMostThreeAndCountsTheRest) {
  TempFolder folder("names");
  std::filesystem::create_directories(folder.path() / "photos");
  const std::filesystem::path a = folder.path() / "a.txt", b = folder.path() / "photos",
                              c = folder.path() / "c\u200e.txt", d = folder.path() / "d.txt";
  EXPECT_EQ(join_names(std::vector{a}), "a.txt");
  EXPECT_EQ(join_names(std::vector{a, b, c}), "a.txt, photos (folder), c.txt");
  EXPECT_EQ(join_names(std::vector{a, b, c, d, d}), "a.txt, photos (folder), c.txt and 2 more");
  const std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";  // 50 characters
  EXPECT_EQ(display_name(folder.path() / long_name), "abcdefghijklmnopqrstuvwxyz...CDEFGHIJKLMN");
}

}  // namespace
}  // namespace sorvel::testing

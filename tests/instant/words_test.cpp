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

TEST(InstantWords, CommandTextOfTypedAndHeardRequests) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hey, can you OPEN Notepad please?", "open notepad"},
      {"ok so now just open it for me now.", "open it"},
      {"I want you to plug in the U-S-B stick", "plug in the usb stick"},
      {"say x-y-zz!!", "say x-y-zz"},  // only one-letter pieces are joined
      {"a-b open", "a-b open"},        // two pieces stay
      {"Sorvel, let's play again again", "play"},
      {"please please", "please"},  // a prefix needs its space
      {"open​  the   window...", "open the window"},
      {"...", ""},
      {"please", "please"},
      {"hey please open it", "open it"},
  };
  for (const auto& [request, command] : cases) EXPECT_EQ(instant_words(request), command) << request;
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

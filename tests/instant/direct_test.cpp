#include "instant/direct.h"

#include <gtest/gtest.h>

namespace sorvel::testing {
namespace {

using Words = std::vector<std::string>;

TEST(LeadingVerb, TargetWordsAfterTheVerbWithoutStopWords) {
  const std::pair<const char*, std::optional<Words>> cases[] = {
      {"click on the downloads tab", Words{"downloads"}},
      {"click downloads", Words{"downloads"}},
      {"go to the settings page", Words{"settings"}},
      {"open the link called new folder", Words{"new", "folder"}},
      {"tap it", std::nullopt},  // only stop words
      {"clicking here", std::nullopt},
      {"open", std::nullopt},  // no blank after the verb
      {"scroll down", std::nullopt},
      {"open a b c d e f g h i j k l", Words{"b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"open a b c d e f g h i j k l m n", std::nullopt},  // 13 target words
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(leading_verb(text), words) << text;
}

TEST(FindNamedElement, GoesOnAfterEachFindAndTakesOnlyTabsOfSize) {
  const std::vector<UiElement> things = {
      {"link", "Downloads", {0, 0, 10, 10}, {}, {}},
      {"tab", "Downloads", {0, 0, 0, 10}, {}, {}},  // no width
      {"tab", "My Downloads list", {0, 0, 10, 10}, {}, {}},
      {"tab", "Settings", {0, 0, 10, 10}, {}, {}},
      {"tab", "download", {0, 0, 10, 10}, {}, {}},
  };
  ElementCursor cursor;
  EXPECT_EQ(find_named_element(cursor, things, {"downloads"}), 2u);
  EXPECT_EQ(find_named_element(cursor, things, {"downloads"}), 4u);
  EXPECT_EQ(find_named_element(cursor, things, {"downloads"}), std::nullopt);
  EXPECT_EQ(find_named_element(cursor, things, {"downloads"}), std::nullopt);

  ElementCursor any;
  EXPECT_EQ(find_named_element(any, things, {}), 2u);
  ElementCursor both;
  EXPECT_EQ(find_named_element(both, things, {"list", "my"}), 2u);
  EXPECT_EQ(find_named_element(both, things, {"list", "my"}), std::nullopt);
}

}  // namespace
}  // namespace sorvel::testing

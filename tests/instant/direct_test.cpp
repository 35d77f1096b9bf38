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
      {"click on the save button", Words{"save"}},
      {"click \"save as\"", Words{"save", "as"}},  // quotes part words as in the names
      {"open new-folder", Words{"new", "folder"}},
      {"tap", std::nullopt},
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

TEST(RunDirectAction, PicksTheOneThingTheWordsName) {
  using Things = std::vector<UiElement>;
  auto thing = [](std::string kind, std::string name, std::optional<std::string> value = std::nullopt,
                  ScreenRect rect = {0, 0, 10, 10}) {
    return UiElement{std::move(kind), std::move(name), rect, value, {}};
  };
  struct Case {
    const char* what;
    Words words;
    Things things;
    std::optional<std::size_t> picked;
  } cases[] = {
      {"a plural name", {"file"}, {thing("button", "Files")}, 0},
      {"words in any order", {"new", "tab"}, {thing("text", "New tab"), thing("button", "Tabs New")}, 1},
      {"one word never picks a long name", {"open"}, {thing("link", "Open the big file")}, std::nullopt},
      {"two of the same words are one thing",
       {"save"},
       {thing("button", "Save"), thing("button", "save")},
       0},
      {"the exact name wins", {"save"}, {thing("button", "Save as"), thing("button", "Save")}, 1},
      {"two places of one name",
       {"home"},
       {thing("link", "Home", "https://a.example/"), thing("link", "Home", "https://b.example/")},
       std::nullopt},
      {"one place, two links",
       {"home"},
       {thing("link", "Home", "https://a.example/"), thing("link", "Go home", "https://a.example/")},
       0},
      {"no size, no pick",
       {"save"},
       {thing("button", "Save", std::nullopt, {0, 0, 0, 10}),
        thing("button", "Save", std::nullopt, {5, 5, 10, 0})},
       std::nullopt},
      {"fields are never picked",
       {"name"},
       {thing("field", "Name"), thing("check box", "Name")},
       std::nullopt},
      {"the Bengali name", {"সেভ"}, {thing("button", "সেভ")}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run_direct_action(c.words, c.things), c.picked) << c.what;
}

}  // namespace
}  // namespace sorvel::testing

#include "instant/app_names.h"

#include <gtest/gtest.h>

#include "instant/words.h"

namespace sorvel::testing {
namespace {

TEST(InstantWordsPasses, PrefixesAndSuffixesRepeatUntilNothingChanges) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hey Sorvel, could you please open Chrome for me!", "open chrome"},
      {"please ok open notepad", "open notepad"},  // "ok " is only tried again in the second pass
      {"please please open it now again", "open it"},
      {"ok so please", "please"},
      {"type s-o-s", "type sos"},
      {"1-2-3", "123"},
      {"x-ray a-b", "x-ray a-b"},
      {"open notepad...", "open notepad"},
      {"open v1.2 now", "open v1.2"},
      {"i told you to i said to just open it", "open it"},
      {" now", "now"},  // a suffix needs its leading space
  };
  for (const auto& [request, words] : cases) EXPECT_EQ(instant_words(request), words) << request;
}

TEST(CleanAppName, LeadAndTrailWordsGoOnlyWhenSomethingIsLeft) {
  const std::pair<const char*, const char*> cases[] = {
      {"my chrome app", "chrome"},
      {"chrome from the taskbar", "chrome"},
      {"chrome from the bottom", "chrome"},
      {"photos from my phone", "photos from my phone"},
      {"the app store", "app store"},
      {"app", "app"},
      {"the ", ""},
      {"my up notepad", "notepad"},
      {"paint application", "paint"},
      {"application", "application"},
      {"music program", "music"},
      {"visual studio code window", "visual studio code"},
  };
  for (const auto& [spoken, name] : cases) EXPECT_EQ(clean_app_name(spoken), name) << spoken;
  const std::string spoken = "the calculator app";
  const std::string_view cleaned = clean_app_name(spoken);
  EXPECT_EQ(cleaned.data(), spoken.data() + 4);  // a part of the text, not a copy
}

TEST(AppAlias, OnlyWholeNamesAreReplaced) {
  EXPECT_EQ(app_alias("chrome"), "google chrome");
  EXPECT_EQ(app_alias("fig ma"), "figma");
  EXPECT_EQ(app_alias("windows settings"), "settings");
  EXPECT_EQ(app_alias("chrome beta"), "chrome beta");
  EXPECT_EQ(app_alias(""), "");
}

TEST(TitleCase, UpperCasesTheFirstCharacterOfEachWordByTheFullMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"visual studio code", "Visual Studio Code"},
      {"notepad++", "Notepad++"},
      {"", ""},
      {"  two  blanks ", "  Two  Blanks "},
      {"ßtraße", "SStraße"},
      {"ŉame", "\u02bcName"},
      {"ǰob", "J\u030cob"},
      {"éclair 7zip", "Éclair 7zip"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(title_case(name), shown) << name;
}

TEST(WindowMatchesName, EachOfTheSixWays) {
  const OpenWindow mail{"1", "Inbox - Mail", "HxOutlook", false, false};
  const OpenWindow chrome{"2", "News \u2014 Google  Chrome", "Chrome", false, false};
  struct Case {
    const char* name;
    const char* spoken;
    const OpenWindow& window;
    bool matches;
  } cases[] = {
      {"mail", "mail", mail, true},       // title ends with " - " and the name
      {"hxoutlook", "x", mail, true},     // app equals the name
      {"inbox - mail", "x", mail, true},  // title equals the name
      {"box - mail", "x", mail, false},
      {"google chrome", "chrome", chrome, true},  // app equals the spoken name
      {"google chrome", "x", chrome, true},       // the name ends with " chrome"
      {"googlechrome", "x", chrome, false},
      {"news \u2014 google chrome", "x", chrome, true},  // title, folded
      {"chrome", "x", OpenWindow{"3", "Tabs \u2014 chrome", "browser", false, false}, true},
      {"outlook", "outlook", mail, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_matches_name(c.name, c.spoken, c.window), c.matches)
        << c.name << " / " << c.window.title;
}

TEST(ClosestAppName, TheOneNearestOrNoneOnATie) {
  const auto apps = [](std::initializer_list<const char*> names) {
    std::vector<StartApp> list;
    for (const char* name : names) list.push_back(StartApp{name, {}});
    return list;
  };
  const std::vector<OpenWindow> none;
  const std::vector<OpenWindow> windows = {{"1", "", "Notepad", false, false},
                                           {"2", "", "notepad", false, false}};
  struct Case {
    const char* name;
    std::vector<StartApp> apps;
    const std::vector<OpenWindow>& windows;
    std::optional<std::string> closest;
  } cases[] = {
      {"spotfy", apps({"spotify"}), none, "spotify"},
      {"notepaf", apps({"notepad", "notepat"}), none, std::nullopt},
      {"notepaf", apps({"notepad", "notepads"}), none, "notepad"},
      // The same name from the Start menu and a window is one candidate.
      {"notepaf", apps({"notepad"}), windows, "notepad"},
      {"word", apps({"wordpa"}), none, "wordpa"},        // a 4-byte name allows two edits
      {"paint", apps({"paintxy"}), none, std::nullopt},  // a 5-byte one only one
      {"calculater", apps({"calculator"}), none, "calculator"},
      {"calcul", apps({"calculat"}), none, "calculat"},  // an 8-byte candidate allows two
      {"calcu", apps({"calcuxy"}), none, std::nullopt},
      {"kalculator", apps({"calculator"}), none, std::nullopt},  // the first character must agree
      {"ক্রম", apps({"ক্রোম"}), none, "ক্রোম"},                     // edits count characters, not bytes
      {"", apps({"a"}), none, std::nullopt},
      {"a", apps({""}), none, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(closest_app_name(c.name, c.apps, c.windows), c.closest) << c.name;
}

}  // namespace
}  // namespace sorvel::testing

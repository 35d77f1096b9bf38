// Every spelling of every word table, each made at a desk where its plan is
// plain, read from phrases.txt; a failing line is named with its number.
#include <gtest/gtest.h>

#include <sstream>

#include "instant/bengali.h"
#include "instant/instant_rig.h"
#include "instant/plan_text.h"
#include "support/golden_files.h"

namespace sorvel::testing {
namespace {

const std::vector<std::string> start_menu = {
    "google chrome", "calculator", "notepad", "figma", "microsoft edge", "visual studio code",
    "settings",      "spotify",    "excel",   "word",  "paint",          "telegram"};

// The desks the list names: what is open, what is in front, and whether a
// file action was just logged.
void set_desk(InstantRig& rig, const std::string& desk) {
  rig.apps(start_menu);
  if (desk == "notepad") {
    rig.windows({window_of("1", "notepad", "Untitled - Notepad", true)});
  } else if (desk == "nothing") {
    rig.no_shell();
  } else if (desk == "explorer") {
    rig.windows({window_of("5", "explorer", "Downloads", true)}).logged_ago(std::chrono::seconds(10));
  } else if (desk.starts_with("front=")) {
    rig.windows({window_of("9", desk.substr(6), "A page", true)});
  } else {
    ASSERT_EQ(desk, "desk");  // the desktop in front, nothing open
  }
}

TEST(PhraseList, EveryLineGivesItsPlanOrRewrite) {
  const std::optional<std::string_view> list = golden_file("phrases.txt");
  ASSERT_TRUE(list);
  std::istringstream file{std::string(*list)};
  std::string line;
  int number = 0;
  int read = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << "line " << number << " has no two tabs";
    const std::string desk = line.substr(0, tab1);
    const std::string request = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string expected = line.substr(tab2 + 1);
    ++read;
    if (desk == "bengali") {
      EXPECT_EQ(clean_bengali_request(request).value_or("none"), expected)
          << "line " << number << ": " << request;
      continue;
    }
    InstantRig rig;
    set_desk(rig, desk);
    EXPECT_EQ(plan_text(rig.match(request)), expected) << "line " << number << ": " << request;
  }
  EXPECT_GT(read, 900);  // the whole list was read
}

}  // namespace
}  // namespace sorvel::testing

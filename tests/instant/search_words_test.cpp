#include "instant/search_words.h"

#include <gtest/gtest.h>

#include "instant/plan_text.h"
#include "instant/words.h"

namespace sorvel::testing {
namespace {

constexpr const char* engine = "https://www.google.com/search?q=";
constexpr const char* video = "https://www.youtube.com/results?search_query=";

TEST(WebSearchWords, LeadInsPrefixesAndSiteEndings) {
  struct Case {
    const char* request;
    const char* label;  // empty: no search
    std::string address;
  } cases[] = {
      {"search for cats and dogs", "a search for cats and dogs", std::string(engine) + "cats+and+dogs"},
      {"open chrome and search for rain", "a search for rain", std::string(engine) + "rain"},
      {"open youtube and search for lo-fi music", "a search for lo-fi music",
       std::string(video) + "lo-fi+music"},
      {"go to the browser and google the news", "a search for the news", std::string(engine) + "the+news"},
      {"open word and search for rain", "", ""},
      {"open and search for rain", "", ""},
      {"search youtube for cats on google", "a search for cats", std::string(engine) + "cats"},
      {"search google for cats in youtube", "a search for cats", std::string(video) + "cats"},
      {"search on google for pizza on chrome", "a search for pizza", std::string(engine) + "pizza"},
      {"search for on youtube", "a search for on youtube", std::string(engine) + "on+youtube"},
      {"google how tall is everest", "a search for how tall is everest",
       std::string(engine) + "how+tall+is+everest"},
      {"search for my files", "", ""},
      {"search this page", "", ""},
      {"search here for help", "", ""},
      {"search for weather in london", "a search for weather in london",
       std::string(engine) + "weather+in+london"},
      {"search", "", ""},
      {"search for", "a search for for", std::string(engine) + "for"},
      {"search for caf\u00e9 & 100% *-._~", "a search for caf\u00e9 & 100% *-._~",
       std::string(engine) + "caf%C3%A9+%26+100%25+*-._%7E"},
      {"search google for pizza near me", "a search for pizza near me",
       std::string(engine) + "pizza+near+me"},
  };
  for (const Case& c : cases) {
    const std::optional<instant_plan::Open> open = parse_instant_words(instant_words(c.request), {}, {});
    if (!*c.label) {
      EXPECT_FALSE(open) << c.request;
      continue;
    }
    ASSERT_TRUE(open) << c.request;
    EXPECT_EQ(open->label, c.label) << c.request;
    EXPECT_EQ(open->target, (OpenTarget{OpenTarget::Kind::Website, c.address})) << c.request;
  }
}

TEST(WebSearchWords, ASearchInAnAppAtHandIsLeftToTheApp) {
  const std::vector<OpenWindow> excel = {{"1", "Budget.xlsx - Excel", "EXCEL", false, false}};
  const std::vector<StartApp> apps = {{"excel", {}}, {"google chrome", {}}};
  EXPECT_FALSE(parse_instant_words("search for budget in excel", excel, {}));
  EXPECT_FALSE(parse_instant_words("search for budget in excel", {}, apps));
  EXPECT_FALSE(parse_instant_words("search for tabs on my chrome app", {}, apps));  // "my" anyway
  EXPECT_FALSE(parse_instant_words("search for tabs in chrome app", {}, apps));
  EXPECT_TRUE(parse_instant_words("search for budget in excel", {}, {}));
  EXPECT_TRUE(parse_instant_words("search for budget in excel sheets", excel, apps));
}

}  // namespace
}  // namespace sorvel::testing

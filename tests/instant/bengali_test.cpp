#include "instant/bengali.h"

#include <gtest/gtest.h>

#include <array>

namespace sorvel::testing {
namespace {

TEST(NormalizeBengali, JoinsASeparateNuktaAndReadsBengaliDigits) {
  EXPECT_EQ(normalize_bengali("\u09af\u09bc"), "\u09df");
  EXPECT_EQ(normalize_bengali("\u09a1\u09bc\u09a2\u09bc"), "\u09dc\u09dd");
  EXPECT_EQ(normalize_bengali("\u09bc\u0995\u09bc"), "\u09bc\u0995\u09bc");  // no letter to join
  EXPECT_EQ(normalize_bengali("\u09e6\u09e7\u09ef x"), "019 x");
  EXPECT_TRUE(same_bengali_text("দয়া", "দ\u09df\u09be"));
  EXPECT_EQ(normalize_bengali("\xff\u09af\u09bc"), "\xff\u09df");  // a bad byte is copied as it stands
}

TEST(StripBengaliVerb, NeedsABlankAndSomethingBeforeIt) {
  constexpr std::array<std::string_view, 2> verbs = {"বন্ধ করো", "ক্লোজ করো"};
  EXPECT_EQ(strip_bengali_verb("ক্রোম বন্ধ করো", verbs), "ক্রোম");
  EXPECT_EQ(strip_bengali_verb("ক্রোম ক্লোজ করো", verbs), "ক্রোম");
  EXPECT_EQ(strip_bengali_verb("ক্রোমবন্ধ করো", verbs), std::nullopt);
  EXPECT_EQ(strip_bengali_verb(" বন্ধ করো", verbs), std::nullopt);
  EXPECT_EQ(strip_bengali_verb("বন্ধ করো", verbs), std::nullopt);
}

TEST(BengaliAppName, WholeNamesThenNamesWithoutTheirEnding) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" ক্রোম ", "chrome"},
      {"ক্রোমটা", "chrome"},
      {"ক্রোমে", "chrome"},
      {"ক্রোম এ", "chrome"},
      {"উইকিপিডি\u09af\u09bcা", "wikipedia"},
      {"উইকিপিডি\u09dfা", "wikipedia"},
      {"ফেসবুক", "facebook.com"},
      {"এই উইন্ডো", "it"},
      {"Sorvel Studio", "Sorvel Studio"},
      {"টা", std::nullopt},
      {"রবিবার", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, english] : cases) EXPECT_EQ(bengali_app_name(name), english) << name;
}

TEST(CleanBengaliRequest, EachFormReachesItsEnglishCommand) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"open chrome", std::nullopt},
      {"ক্রোম\nবন্ধ করো", std::nullopt},
      // Typing keeps the text exactly, punctuation and filler words too.
      {"লেখো", std::nullopt},
      {"লেখো ", std::nullopt},
      {"লেখো প্লিজ Hello, World!", "type \"প্লিজ Hello, World!\""},
      {"  লিখে দাও আমি আসছি।", "type \"আমি আসছি।\""},
      {"আমি আসছি টাইপ করো।", "type \"আমি আসছি\""},
      {"Dear Sir টাইপ করে দাও!", "type \"Dear Sir\""},
      {"টাইপ করো", std::nullopt},
      // Fixed phrases, with the wake phrase, politeness and marks around them.
      {"হেই সোরভেল প্লিজ নিচে স্ক্রল করো", "scroll down"},
      {"প্লিজ হেই নিচে যাও একটু", "scroll down"},
      {"কী খোলা আছে?", "what is open"},
      {"কী খোলা আছে।", "what is open"},
      {"দ\u09af\u09bcা করে কপি করুন", "copy"},
      {"আনডু করে দিন", "undo"},
      {"সব ছোট কর", "minimize all"},
      {"ডেস্কটপে যাও", "show desktop"},
      // Timers, with Bengali digits and each unit spelling.
      {"৫ মিনিটের টাইমার দাও", "set a timer for 5 minutes"},
      {"১ ঘণ্টার টাইমার সেট করো", "set a timer for 1 hour"},
      {"+2 ঘন্টা টাইমার", "set a timer for 2 hours"},
      {"১০ সেকেন্ড টাইমার চালু করুন", "set a timer for 10 seconds"},
      {"৫ দিনের টাইমার", std::nullopt},
      {"4294967296 মিনিট টাইমার", std::nullopt},
      // Verb groups.
      {"ক্রোম বন্ধ করো", "close chrome"},
      {"ক্রোমটা বন্ধ করো", "close chrome"},
      {"রবিবার বন্ধ করো", std::nullopt},
      {"এটা ছোট করো", "minimize it"},
      {"নোটপ্যাড বড় করো", "maximize notepad"},
      {"সেভ বাটনে ক্লিক করো", "click সেভ বাটনে"},
      {"ক্রোম এ ক্লিক করো", "click chrome"},
      {"গান বাজাও", "play গান"},
      {"ইউটিউবে লোফাই গান খোঁজো", "search youtube for লোফাই গান"},
      {"গুগল এ আবহাওয়া সার্চ করো", "search আবহাও\u09dfা"},  // the rewrite is of the normalized text
      {"বিড়াল খুঁজে দাও", "search বি\u09dcাল"},
      {"ক্যালকুলেটার খুলে দিন", "open calculator"},
      {"Spotify চালাও", "open spotify"},
      {"সেটিংসে যাও", "go to settings"},
      {"ঘড়ি খোলো", "open clock"},
      {"কোথাও যাও", std::nullopt},
      {"নমস্কার", std::nullopt},
  };
  for (const auto& [request, english] : cases) EXPECT_EQ(clean_bengali_request(request), english) << request;
}

}  // namespace
}  // namespace sorvel::testing

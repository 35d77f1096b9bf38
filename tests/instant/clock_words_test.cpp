#include "instant/clock_words.h"

#include <gtest/gtest.h>

#include "instant/plan_text.h"

namespace sorvel::testing {
namespace {

TEST(ParseDuration, NumbersNeedAUnitAndTheTotalStaysWithinADay) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"10 minutes", 600},
      {"1 hour 30 minutes", 5400},
      {"an hour and 30 minutes", 5400},
      {"half an hour", 1800},
      {"twenty-five seconds", 25},
      {"twenty five seconds", 25},
      {"90 secs", 90},
      {"24 hours", 86400},
      {"25 hours", std::nullopt},
      {"0 minutes", std::nullopt},
      {"5", std::nullopt},
      {"minutes", std::nullopt},
      {"5 apples", std::nullopt},
      {"an hour and a half", std::nullopt},
      {"2 hourss", 7200},
      {"forty-two minutes", 2520},
      {"seventy minutes", std::nullopt},
      {"one hundred seconds", std::nullopt},
      {"+3 min", 180},
      {"5 h", std::nullopt},
      {"18446744073709551615 hours", std::nullopt},  // no wrap-around to a small total
      {"18446744073709551616 seconds", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_duration(text), seconds) << text;
}

TEST(ParseNumberWords, DigitsAndWordsUpToSixtyNine) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"a", 1},
      {"an", 1},
      {"twelve", 12},
      {"twenty", 20},
      {"sixty-nine", 69},
      {"thirty two", 32},
      {"thirty-", 30},
      {"thirty ten", std::nullopt},
      {"zero", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+07", 7},
      {"++7", std::nullopt},
      {"seventy", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_number_words(text), value) << text;
}

TEST(ParseClockTime, HoursMinutesHalvesAndTomorrow) {
  const std::pair<const char*, const char*> cases[] = {
      {"at 5", "timer|at|5:00|-|today|r"},
      {"5pm", "timer|at|5:00|pm|today|r"},
      {"5 pm", "timer|at|5:00|pm|today|r"},
      {"5 p.m", "timer|at|5:00|pm|today|r"},
      {"17:45", "timer|at|17:45|-|today|r"},
      {"9.15", "timer|at|9:15|-|today|r"},
      {"noon", "timer|at|12:00|pm|today|r"},
      {"midnight", "timer|at|0:00|am|today|r"},
      {"tomorrow at 8:30 am", "timer|at|8:30|am|tomorrow|r"},
      {"8:30 am tomorrow", "timer|at|8:30|am|tomorrow|r"},
      {"5 o'clock", "timer|at|5:00|-|today|r"},
      {"six forty five", "timer|at|6:45|-|today|r"},
      {"7 15", "timer|at|7:15|-|today|r"},
      {"12 am", "timer|at|12:00|am|today|r"},
      {"0 am", "none"},
      {"13 pm", "none"},
      {"24", "none"},
      {"5:7", "none"},
      {"5:60", "none"},
      {"noon pm", "none"},
      {"half past five", "none"},
      {"quarter to six", "none"},
      {"tomorrow", "none"},
      {"at", "none"},
      {"5 p.m.", "none"},  // the last dot reads as a colon
      {"spam", "none"},
      {"4294967296:00", "none"},
  };
  for (const auto& [text, plan] : cases) {
    const std::optional<timer_command::At> at = parse_clock_time(text, "r");
    EXPECT_EQ(at ? plan_text(InstantPlan{instant_plan::Timer{*at}}) : "none", plan) << text;
  }
}

}  // namespace
}  // namespace sorvel::testing

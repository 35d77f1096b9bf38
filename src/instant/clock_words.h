#pragma once
// Durations and clock times as people say them in a timer or a reminder:
// "10 minutes", "an hour and 30 minutes", "tomorrow at 8:30 am", "noon".
#include <cstdint>
#include <optional>
#include <string_view>

#include "instant/plan.h"

namespace sorvel {

// Digits, "a"/"an", or the English number words up to sixty-nine ("forty
// two", "forty-two").
std::optional<std::uint64_t> parse_number_words(std::string_view words);

// The seconds of "sec", "second", "min", "minute" or "hour", however many
// "s" end the word.
std::optional<std::uint64_t> unit_seconds(std::string_view word);

// 1 to 86400 seconds, or none.
std::optional<std::uint64_t> parse_duration(std::string_view text);

// The time of an "at" reminder with a copy of its text, or none.
std::optional<timer_command::At> parse_clock_time(std::string_view text, std::string_view reminder);

}  // namespace sorvel

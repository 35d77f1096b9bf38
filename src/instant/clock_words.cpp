#include "instant/clock_words.h"

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 21> number_words = {
    "zero",     "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 5> tens_words = {{
    {"twenty", 20},
    {"thirty", 30},
    {"forty", 40},
    {"fifty", 50},
    {"sixty", 60},
}};

// The value of a word from "one" on; "zero" is no number word.
std::optional<std::uint64_t> number_word(std::string_view word) {
  for (std::size_t i = 1; i < number_words.size(); ++i)
    if (word == number_words[i]) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> tens_word(std::string_view word) {
  for (const auto& [name, value] : tens_words)
    if (word == name) return value;
  return std::nullopt;
}

// Decimal digits with at most one leading "+", within `limit`.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t limit) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    words.emplace_back(text.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// "am" or "pm" at the end of the last word, alone or right after a digit.
bool cut_half(std::string& word, std::string_view half) {
  if (!word.ends_with(half)) return false;
  if (word.size() > half.size() && (word[word.size() - 3] < '0' || word[word.size() - 3] > '9')) return false;
  word.erase(word.size() - half.size());
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_number_words(std::string_view words) {
  if (!words.empty() && (words[0] == '+' || (words[0] >= '0' && words[0] <= '9')))
    return decimal(words, std::numeric_limits<std::uint64_t>::max());
  if (words == "a" || words == "an") return 1;
  const std::size_t cut = words.find_first_of("- ");
  if (std::optional<std::uint64_t> tens = tens_word(words.substr(0, cut))) {
    const std::string_view after = cut == std::string_view::npos ? std::string_view{} : words.substr(cut + 1);
    if (after.empty()) return tens;
    const std::optional<std::uint64_t> unit = number_word(after);
    if (!unit || *unit > 9) return std::nullopt;
    return *tens + *unit;
  }
  return number_word(words);
}

std::optional<std::uint64_t> unit_seconds(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  if (word == "sec" || word == "second") return 1;
  if (word == "min" || word == "minute") return 60;
  if (word == "hour") return 3600;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_duration(std::string_view text) {
  std::string spoken(text);
  replace_all(spoken, "half an hour", "30 minutes");
  replace_all(spoken, "-", " ");
  std::vector<std::string> words;
  for (std::string& word : split_spaces(spoken))
    if (word != "and") words.push_back(std::move(word));
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (at < words.size()) {
    std::optional<std::uint64_t> number;
    std::size_t unit_at;
    if (at + 1 >= words.size() || unit_seconds(words[at + 1])) {
      number = parse_number_words(words[at]);
      unit_at = at + 1;
    } else {
      number = parse_number_words(words[at] + " " + words[at + 1]);
      unit_at = at + 2;
    }
    if (!number || unit_at >= words.size()) return std::nullopt;
    const std::optional<std::uint64_t> unit = unit_seconds(words[unit_at]);
    if (!unit) return std::nullopt;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (*number > most / *unit || total > most - *number * *unit) return std::nullopt;
    total += *number * *unit;
    at = unit_at + 1;
  }
  if (total < 1 || total > 86400) return std::nullopt;
  return total;
}

std::optional<timer_command::At> parse_clock_time(std::string_view text, std::string_view reminder) {
  std::string spoken(text);
  replace_all(spoken, "a.m", "am");
  replace_all(spoken, "p.m", "pm");
  replace_all(spoken, "o'clock", "");
  replace_all(spoken, ".", ":");
  replace_all(spoken, "-", " ");
  std::vector<std::string> words = split_spaces(spoken);

  timer_command::At at;
  at.text = std::string(reminder);
  if (!words.empty() && words.front() == "tomorrow") {
    words.erase(words.begin());
    at.tomorrow = true;
  } else if (!words.empty() && words.back() == "tomorrow") {
    words.pop_back();
    at.tomorrow = true;
  }
  if (words.empty()) return std::nullopt;
  if (words.front() == "at") words.erase(words.begin());
  if (words.empty()) return std::nullopt;
  if (cut_half(words.back(), "am"))
    at.half = timer_command::At::Half::Am;
  else if (cut_half(words.back(), "pm"))
    at.half = timer_command::At::Half::Pm;
  std::erase_if(words, [](const std::string& w) { return w.empty(); });

  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  std::optional<std::uint64_t> hour, minute;
  const bool said = at.half != timer_command::At::Half::NotSaid;
  if (words.size() == 1) {
    const std::string& word = words[0];
    const std::size_t colon = word.find(':');
    if (!said && word == "midnight") {
      hour = 0;
      minute = 0;
      at.half = timer_command::At::Half::Am;
    } else if (!said && word == "noon") {
      hour = 12;
      minute = 0;
      at.half = timer_command::At::Half::Pm;
    } else if (colon != std::string::npos) {
      hour = decimal(std::string_view(word).substr(0, colon), most);
      const std::string_view after = std::string_view(word).substr(colon + 1);
      if (after.size() == 2 && after[0] != '+') minute = decimal(after, most);
    } else {
      hour = parse_number_words(word);
      minute = 0;
    }
  } else if (words.size() == 2 || words.size() == 3) {
    hour = parse_number_words(words[0]);
    std::string rest = words[1];
    if (words.size() == 3) rest += " " + words[2];
    minute = parse_number_words(rest);
  }
  if (!hour || !minute || *hour > most || *minute > most) return std::nullopt;
  // The range goes by the half as it was said: "midnight" is 0:00 am.
  if (!said ? *hour > 23 : (*hour < 1 || *hour > 12)) return std::nullopt;
  if (*minute > 59) return std::nullopt;
  at.hour = static_cast<std::uint32_t>(*hour);
  at.minute = static_cast<std::uint32_t>(*minute);
  return at;
}

}  // namespace sorvel

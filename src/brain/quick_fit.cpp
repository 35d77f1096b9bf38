#include "brain/quick_fit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "brain/creative_apps.h"
#include "text.h"

namespace sorvel {

namespace {

constexpr std::size_t quick_words_max = 14;

bool is_one_of(std::string_view word, std::span<const std::string_view> list) {
  return std::ranges::find(list, word) != list.end();
}

// A whole number of three or more, optionally after one "+". Digits are
// ASCII only: other scripts' digits are words like any other.
bool is_count_of_three_or_more(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return false;
  std::uint32_t value = 0;
  const char* end = word.data() + word.size();
  auto [rest, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && rest == end && value >= 3;
}

bool is_big_task_word(std::string_view word) {
  static constexpr std::array<std::string_view, 30> beginnings = {
      "sheet", "spreadsheet", "table", "excel", "doc",      "design",  "banner",   "logo",
      "draw",  "write",       "essay", "story", "summar",   "compare", "explain",  "why",
      "plan",  "fix",         "code",  "analy", "translat", "debug",   "research", "email",
      "mail",  "each",        "every", "list",  "find",     "figure"};
  static constexpr std::array<std::string_view, 8> counts = {"three", "four",  "five", "six",
                                                             "seven", "eight", "nine", "ten"};
  if (std::ranges::any_of(beginnings, [&](std::string_view b) { return word.starts_with(b); })) return true;
  return is_one_of(word, counts) || is_count_of_three_or_more(word);
}

}  // namespace

bool follow_up_words(std::string_view request) {
  static constexpr std::array<std::string_view, 16> going_on = {
      "ok",   "go",   "on",   "do",    "it",    "yes",    "try",     "now",
      "okay", "yeah", "sure", "ahead", "again", "please", "proceed", "continue"};
  const std::vector<std::string> words = split_words(request);
  return !words.empty() &&
         std::ranges::all_of(words, [](const std::string& w) { return is_one_of(w, going_on); });
}

bool fits_quick_model(std::string_view request) {
  static constexpr std::array<std::string_view, 5> linking = {"and", "then", "also", "plus", "after"};
  const std::vector<std::string> words = split_words(request);
  if (words.empty() || words.size() > quick_words_max) return false;
  if (std::ranges::any_of(words, [](const std::string& w) { return is_big_task_word(w); })) return false;
  return std::ranges::count_if(words, [](const std::string& w) { return is_one_of(w, linking); }) < 2;
}

bool front_is_creative_app(WindowInfo window) {
  return is_creative_app(window.app, window.title);
}

bool starts_quick(const Platform& platform, const BrainChoice& brain, bool previous_kept,
                  std::string_view request) {
  if (brain.kind != BrainChoice::Kind::ClaudeCode && brain.kind != BrainChoice::Kind::Claude) return false;
  if (previous_kept || follow_up_words(request)) return false;
  if (std::optional<WindowInfo> front = platform.front_window();
      front && front_is_creative_app(std::move(*front)))
    return false;
  return fits_quick_model(request);
}

}  // namespace sorvel

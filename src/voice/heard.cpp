#include "voice/heard.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view name = "sorvel";
constexpr std::string_view name_with_greeting = "heysorvel";
constexpr char32_t danda = 0x0964;

struct BengaliWord {
  std::string_view bengali;
  std::string_view english;
};

// The name's own spelling comes first, then the near spellings speech-to-text
// writes for it, each one sign away from it. Those five are guesses until a
// Bengali model is heard saying the name.
constexpr std::array<BengaliWord, 18> bengali_words{{
    {"সোরভেল", "Sorvel"},
    {"শোরভেল", "Sorvel"},
    {"সোরবেল", "Sorvel"},
    {"সুরভেল", "Sorvel"},
    {"সোরভাল", "Sorvel"},
    {"সোরভিল", "Sorvel"},
    {"হে", "hey"},
    {"হেই", "hey"},
    {"হাই", "hi"},
    {"ওকে", "okay"},
    {"থামো", "stop"},
    {"থামুন", "stop"},
    {"থাম", "stop"},
    {"স্টপ", "stop"},
    {"বাই", "bye"},
    {"বিদায়", "bye"},
    {"দাঁড়াও", "wait"},
    {"চুপ", "quiet"},
}};

constexpr std::array<std::string_view, 4> stop_phrases{"stop", "stop it", "stop that", "stop stop"};
constexpr std::array<std::string_view, 12> fillers{"um",  "uh",  "mm",   "ok",   "hi",     "you",
                                                   "hmm", "hey", "okay", "yeah", "thanks", "thank you"};
constexpr std::array<std::string_view, 11> goodbyes{"bye",        "ok bye",      "bye bye",      "goodbye",
                                                    "good bye",   "okay bye",    "thats all",    "thanks bye",
                                                    "bye sorvel", "that is all", "thank you bye"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::find(phrases.begin(), phrases.end(), text) != phrases.end();
}

bool is_greeting(std::string_view word) {
  return word == "hi" || word == "ok" || word == "hey" || word == "hay" || word == "okay";
}

bool is_ascii_punctuation(char32_t c) {
  return c > U' ' && c < 0x7F &&
         !((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'));
}

// One space between every two words, so an empty word keeps its place even
// at the start.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// Past white space, then past the word that follows.
std::size_t skip_word(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  while (pos < text.size()) {
    std::size_t next = pos;
    if (is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

// How many words the wake phrase at the start takes, when one is there.
std::optional<std::size_t> wake_phrase_words(std::string_view text) {
  const std::vector<std::string_view> words = split_white_space(text);
  std::array<std::string, 3> w;
  for (std::size_t i = 0; i < w.size() && i < words.size(); ++i) w[i] = collect_heard_text(words[i]);
  if (w[0].empty()) return std::nullopt;

  // Greeting and name run together ("haysorvel").
  if (w[0].size() >= 3 && w[0].ends_with(name.substr(name.size() - 3)) &&
      edit_distance(w[0], name_with_greeting) < 4) {
    return 1;
  }
  if (is_greeting(w[0])) {
    if (!w[1].empty() && edit_distance(w[1], name) < 3) return 2;
    if (w[1].size() <= 3) {
      // The name heard as two pieces ("sor vel").
      const std::string pieces = w[1] + w[2];
      if (!pieces.empty() && edit_distance(pieces, name) < 3) return 3;
    }
  }
  if (edit_distance(w[0], name) < 2) return 1;
  return std::nullopt;
}

}  // namespace

std::string joined_heard_words(std::string_view text) {
  return joined(heard_words(text));
}

std::string normalise_heard(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t depth = 0;
  for_each_code_point(text, [&](char32_t c) {
    if (c == U'(' || c == U'[') {
      ++depth;
    } else if (c == U')' || c == U']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c != U'*' && c != 0x266A) {
      append_utf8(kept, c);
    }
  });
  std::string out;
  for (std::string_view word : split_white_space(kept)) {
    if (!out.empty()) out += ' ';
    if (std::optional<std::string> keyword = bengali_keyword(word)) {
      out += *keyword;
    } else {
      out += word;
    }
  }
  return out;
}

std::vector<std::string> heard_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : split_white_space(text)) {
    std::string heard = collect_heard_text(word);
    if (!heard.empty()) out.push_back(std::move(heard));
  }
  return out;
}

std::optional<std::string> bengali_keyword(std::string_view word) {
  std::u32string chars = utf8_to_u32(word);
  auto strip = [](char32_t c) { return is_ascii_punctuation(c) || c == danda; };
  auto first = std::find_if_not(chars.begin(), chars.end(), strip);
  auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), strip).base();
  const std::u32string_view core(first, last);
  if (std::none_of(core.begin(), core.end(), [](char32_t c) { return c >= 0x0980 && c <= 0x09FF; })) {
    return std::nullopt;
  }
  const std::string folded = fold_bengali_signs(u32_to_utf8(core));
  for (const BengaliWord& row : bengali_words) {
    if (fold_bengali_signs(row.bengali) == folded) return std::string(row.english);
  }
  return std::nullopt;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string left = utf8_to_u32(a);
  const std::u32string right = utf8_to_u32(b);
  std::vector<std::size_t> row(right.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < right.size(); ++j) {
      const std::size_t above = row[j + 1];
      row[j + 1] = std::min({above + 1, row[j] + 1, diagonal + (left[i] == right[j] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row.back();
}

std::optional<std::string_view> match_name_after_greeting(std::string_view text) {
  const std::optional<std::size_t> k = wake_phrase_words(text);
  if (!k) return std::nullopt;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < *k; ++i) pos = skip_word(text, pos);
  while (pos < text.size()) {
    std::size_t next = pos;
    if (is_letter_or_digit(next_code_point(text, next))) break;
    pos = next;
  }
  return trim(text.substr(pos));
}

std::optional<std::string_view> find_wake_word(std::string_view text) {
  for (std::string_view word : split_white_space(text)) {
    if (!is_greeting(collect_heard_text(word))) continue;
    if (auto request =
            match_name_after_greeting(text.substr(static_cast<std::size_t>(word.data() - text.data())))) {
      return request;
    }
  }
  return std::nullopt;
}

bool is_stop_phrase(std::string_view text) {
  std::vector<std::string> forms;
  for (std::string_view word : split_white_space(text)) forms.push_back(collect_heard_text(word));
  return is_one_of(joined(forms), stop_phrases);
}

bool is_filler(std::string_view text) {
  return is_one_of(joined_heard_words(text), fillers);
}

bool is_echo(std::string_view heard, std::string_view spoken) {
  const std::vector<std::string> h = heard_words(heard);
  const std::vector<std::string> s = heard_words(spoken);
  const auto found = std::count_if(h.begin(), h.end(), [&](const std::string& word) {
    return std::find(s.begin(), s.end(), word) != s.end();
  });
  return h.size() >= 3 && 10 * static_cast<std::size_t>(found) >= 7 * h.size();
}

HeardKind classify_heard(std::string_view text) {
  if (is_stop_phrase(text)) return {HeardKind::Stop, {}};
  if (is_one_of(joined_heard_words(text), goodbyes)) return {HeardKind::Goodbye, {}};
  constexpr std::string_view danda_utf8 = "।";
  for (;;) {
    if (text.ends_with('.')) {
      text.remove_suffix(1);
    } else if (text.ends_with(danda_utf8)) {
      text.remove_suffix(danda_utf8.size());
    } else {
      break;
    }
  }
  return {HeardKind::Request, std::string(text)};
}

}  // namespace sorvel

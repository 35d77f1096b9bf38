#include "instant/words.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <system_error>

#include "system/files.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool dropped_from_name(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  for (std::string_view w : list)
    if (word == w) return true;
  return false;
}

std::string fold_text(std::string_view text) {
  std::string lowered;
  for_each_code_point(text, [&](char32_t c) {
    if (c != 0x200B) append_lower(lowered, c);
  });
  std::string out;
  std::size_t pos = 0;
  bool gap = false;
  while (pos < lowered.size()) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(lowered, pos);
    if (is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(lowered, at, pos - at);
  }
  return out;
}

namespace {

// "u-s-b" is spelled out, so it means "usb"; "wi-fi" stays as written.
std::string join_spelled(std::string_view word) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = word.find('-', start);
    pieces.push_back(
        word.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() < 3) return std::string(word);
  std::string joined;
  for (std::string_view piece : pieces) {
    if (piece.size() != 1) return std::string(word);
    joined += piece;
  }
  return joined;
}

constexpr std::array<std::string_view, 24> courtesy_prefixes = {
    "hey ",           "ok ",        "okay ",          "so ",        "now ",
    "and ",           "sorvel ",    "please ",        "can you ",   "could you ",
    "would you ",     "will you ",  "let's ",         "lets ",      "let us ",
    "i want you to ", "i want to ", "i need you to ", "i need to ", "i told you to ",
    "i told you ",    "i said to ", "i said ",        "just "};

bool strip_end(std::string& text, std::string_view ending) {
  if (text.size() < ending.size() || !text.ends_with(ending)) return false;
  text.erase(text.size() - ending.size());
  return true;
}

}  // namespace

std::string instant_words(std::string_view text) {
  std::string marked(text);
  for (char& c : marked)
    if (c == '!' || c == ',' || c == '?') c = ' ';
  std::string folded = fold_text(marked);
  while (!folded.empty() && folded.back() == '.') folded.pop_back();
  std::string out;
  std::size_t start = 0;
  while (start <= folded.size()) {
    std::size_t space = folded.find(' ', start);
    if (space == std::string::npos) space = folded.size();
    if (!out.empty()) out += ' ';
    out += join_spelled(std::string_view(folded).substr(start, space - start));
    start = space + 1;
  }
  while (!out.empty() && is_white_space(static_cast<unsigned char>(out.back()))) out.pop_back();
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::string_view prefix : courtesy_prefixes) {
      if (out.starts_with(prefix)) {
        out.erase(0, prefix.size());
        changed = true;
      }
    }
    for (std::string_view ending : {" please", " for me", " now", " again"})
      changed |= strip_end(out, ending);
  }
  return out;
}

std::vector<std::string> drop_filler_words(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    switch (word.size()) {
      case 1:
        if (is_one_of(word, {"a", "i"})) continue;
        kept.push_back(word);
        continue;
      case 2:
        if (is_one_of(word, {"my", "an", "is", "me", "of", "to", "in", "on", "it"})) continue;
        kept.push_back(word);
        continue;
      case 3:
        if (is_one_of(word, {"the", "are", "you", "and"})) continue;
        kept.push_back(word);
        continue;
      case 4:
        if (is_one_of(word, {"that", "your", "this", "what", "fact"})) continue;
        break;
      case 5:
        if (word == "about") continue;
        break;
      default:
        break;
    }
    std::string w = word;
    if (w.ends_with('s')) w.pop_back();
    kept.push_back(std::move(w));
  }
  return kept;
}

std::string display_name(const std::filesystem::path& path) {
  std::filesystem::path last = path.filename();
  if (last.empty()) last = path;
  std::u32string name;
  for_each_code_point(path_to_utf8(last), [&](char32_t c) {
    if (!dropped_from_name(c)) name.push_back(c);
  });
  if (name.size() > 40) name = name.substr(0, 26) + U"..." + name.substr(name.size() - 12);
  std::string out = u32_to_utf8(name);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) out += " (folder)";
  return out;
}

std::string join_names(std::span<const std::filesystem::path> paths) {
  std::string first;
  const std::size_t shown = paths.size() > 3 ? 3 : paths.size();
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) first += ", ";
    first += display_name(paths[i]);
  }
  if (paths.size() <= 3) return first;
  return fmt::format("{} and {} more", first, paths.size() - 3);
}

}  // namespace sorvel

#include "instant/words.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "system/files.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  for (std::string_view w : list)
    if (word == w) return true;
  return false;
}

bool dropped_from_name(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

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

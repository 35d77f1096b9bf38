#include "instant/search_words.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "instant/app_names.h"
#include "instant/words.h"

namespace sorvel {

namespace {

enum class Site : std::uint8_t { Engine, Video };

constexpr std::string_view engine_search = "https://www.google.com/search?q=";
constexpr std::string_view video_search = "https://www.youtube.com/results?search_query=";

// Whether the words after the last `separator` name an app that is open or
// in the Start menu: then the search is meant inside that app.
bool names_app_after(std::string_view query, std::string_view separator, std::span<const OpenWindow> windows,
                     std::span<const StartApp> start_apps) {
  const std::size_t at = query.rfind(separator);
  if (at == std::string_view::npos) return false;
  const std::string_view spoken = clean_app_name(query.substr(at + separator.size()));
  const std::string name = app_alias(spoken);
  for (const OpenWindow& window : windows)
    if (window_matches_name(name, spoken, window)) return true;
  for (const StartApp& app : start_apps)
    if (app.name == name) return true;
  return false;
}

}  // namespace

std::string encode_search_query(std::string_view query) {
  std::string out;
  for (char c : query) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ')
      out += '+';
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
             c == '-' || c == '.' || c == '_')
      out += c;
    else
      out += fmt::format("%{:02X}", byte);
  }
  return out;
}

std::optional<instant_plan::Open> parse_instant_words(std::string_view words,
                                                      std::span<const OpenWindow> windows,
                                                      std::span<const StartApp> start_apps) {
  std::string_view search = words;
  Site site = Site::Engine;
  const std::size_t and_at = words.find(" and ");
  std::optional<std::string_view> browser;
  if (and_at != std::string_view::npos) {
    if (words.starts_with("open ") && and_at >= 5)
      browser = words.substr(5, and_at - 5);
    else if (words.starts_with("go to ") && and_at > 5)
      browser = words.substr(6, and_at - 6);
  }
  if (browser) {
    const std::string_view word = clean_app_name(*browser);
    if (!is_one_of(word,
                   {"edge", "chrome", "google", "youtube", "browser", "google chrome", "microsoft edge"}))
      return std::nullopt;
    if (word == "youtube") site = Site::Video;
    search = words.substr(and_at + 5);
  }

  static constexpr std::array<std::string_view, 6> prefixes = {"search youtube for ",
                                                               "search google for ",
                                                               "search on google for ",
                                                               "search for ",
                                                               "search ",
                                                               "google "};
  std::optional<std::string_view> query;
  for (std::string_view prefix : prefixes) {
    if (!search.starts_with(prefix)) continue;
    query = search.substr(prefix.size());
    if (prefix.find("youtube") != std::string_view::npos) site = Site::Video;
    break;
  }
  if (!query) return std::nullopt;
  std::string_view q = *query;
  for (std::string_view ending : {" on youtube", " in youtube"}) {
    if (q.size() >= 11 && q.ends_with(ending)) {
      q.remove_suffix(ending.size());
      site = Site::Video;
    }
  }
  for (std::string_view ending : {" on google", " in google", " in chrome", " on chrome"}) {
    if (q.size() >= 10 && q.ends_with(ending)) {
      q.remove_suffix(ending.size());
      site = Site::Engine;
    }
  }

  if (names_app_after(q, " in ", windows, start_apps) || names_app_after(q, " on ", windows, start_apps))
    return std::nullopt;
  if (q.empty()) return std::nullopt;
  for (std::size_t start = 0; start <= q.size();) {
    const std::size_t space = q.find(' ', start);
    const std::string_view word = q.substr(start, space == std::string_view::npos ? space : space - start);
    if (is_one_of(word, {"my", "this", "here"})) return std::nullopt;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  const std::string_view address = site == Site::Video ? video_search : engine_search;
  return instant_plan::Open{
      "a search for " + std::string(q),
      OpenTarget{OpenTarget::Kind::Website, std::string(address) + encode_search_query(q)}};
}

}  // namespace sorvel

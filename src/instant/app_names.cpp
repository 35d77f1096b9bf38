#include "instant/app_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "instant/words.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool cut_front(std::string_view& text, std::string_view front, std::size_t longer_than) {
  if (text.size() <= longer_than || !text.starts_with(front)) return false;
  text.remove_prefix(front.size());
  return true;
}

bool cut_back(std::string_view& text, std::string_view back, std::size_t longer_than) {
  if (text.size() <= longer_than || !text.ends_with(back)) return false;
  text.remove_suffix(back.size());
  return true;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string_view clean_app_name(std::string_view spoken) {
  std::string_view name = spoken;
  if (const std::size_t from = name.find(" from "); from != std::string_view::npos) {
    const std::string_view after = name.substr(from + 6);
    for (std::string_view place : {"bar", "bottom", "desktop", "below"}) {
      if (after.find(place) != std::string_view::npos) {
        name = name.substr(0, from);
        break;
      }
    }
  }
  cut_front(name, "the ", 3);
  cut_front(name, "my ", 2);
  cut_front(name, "up ", 2);
  cut_back(name, " app", 3);
  cut_back(name, " application", 11);
  cut_back(name, " window", 6);
  cut_back(name, " program", 7);
  return name;
}

std::string app_alias(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> aliases = {{
      {"fema", "figma"},
      {"female", "figma"},
      {"sigma", "figma"},
      {"fig ma", "figma"},
      {"chrome", "google chrome"},
      {"edge", "microsoft edge"},
      {"calc", "calculator"},
      {"vs code", "visual studio code"},
      {"windows settings", "settings"},
  }};
  for (const auto& [spoken, looked_for] : aliases)
    if (name == spoken) return std::string(looked_for);
  return std::string(name);
}

std::string title_case(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = name.find(' ', start);
    const std::string_view piece =
        name.substr(start, space == std::string_view::npos ? space : space - start);
    if (!piece.empty()) {
      std::size_t pos = 0;
      append_upper(out, next_code_point(piece, pos));
      out.append(piece.substr(pos));
    }
    if (space == std::string_view::npos) break;
    out += ' ';
    start = space + 1;
  }
  return out;
}

bool window_matches_name(std::string_view name, std::string_view spoken, const OpenWindow& window) {
  const std::string app = to_lower(window.app);
  const std::string title = fold_text(window.title);
  const auto title_ends = [&](std::string_view dash) {
    const std::string ending = std::string(dash) + std::string(name);
    return title.ends_with(ending);
  };
  return app == name || app == spoken || title == name ||
         (name.size() > app.size() && name.ends_with(app) && name[name.size() - app.size() - 1] == ' ') ||
         title_ends(" - ") || title_ends(" \u2014 ");
}

std::optional<std::size_t> near_name_distance(std::string_view candidate, std::string_view name) {
  if (candidate.empty() || name.empty()) return std::nullopt;
  std::size_t a = 0, b = 0;
  if (next_code_point(candidate, a) != next_code_point(name, b)) return std::nullopt;
  const std::size_t distance = edit_distance(utf8_to_u32(candidate), utf8_to_u32(name));
  const std::size_t allowed = 1 + (name.size() == 4 ? 1 : 0) + (candidate.size() >= 8 ? 1 : 0);
  if (distance > allowed) return std::nullopt;
  return distance;
}

std::optional<std::string> closest_app_name(std::string_view name, std::span<const StartApp> start_apps,
                                            std::span<const OpenWindow> windows) {
  std::vector<std::pair<std::size_t, std::string>> near;
  const auto consider = [&](std::string candidate) {
    if (std::optional<std::size_t> distance = near_name_distance(candidate, name))
      near.emplace_back(*distance, std::move(candidate));
  };
  for (const StartApp& app : start_apps) consider(app.name);
  for (const OpenWindow& window : windows) consider(to_lower(window.app));
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  if (near.empty()) return std::nullopt;
  if (near.size() >= 2 && near[0].first == near[1].first) return std::nullopt;
  return near[0].second;
}

}  // namespace sorvel

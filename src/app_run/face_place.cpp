#include "app_run/face_place.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "ui/layout.h"

namespace sorvel {

namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, i32_min, i32_max));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<std::int32_t> parse_i32(std::string_view word) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) return std::nullopt;
  }
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

bool on_a_monitor(const std::vector<MonitorInfo>& monitors, std::int32_t px, std::int32_t py) {
  for (const MonitorInfo& m : monitors) {
    const ScreenRect& r = m.rect;
    if (r.x <= px && px < std::int64_t{r.x} + r.width && r.y <= py && py < std::int64_t{r.y} + r.height)
      return true;
  }
  return false;
}

}  // namespace

std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(i32_min)) return static_cast<std::int32_t>(i32_min);
  if (r >= static_cast<double>(i32_max)) return static_cast<std::int32_t>(i32_max);
  return static_cast<std::int32_t>(r);
}

std::optional<std::pair<std::int32_t, std::int32_t>> parse_place(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (words.size() != 2) return std::nullopt;
  auto x = parse_i32(words[0]);
  auto y = parse_i32(words[1]);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

FacePlace face_start_place(const Platform& platform, const std::optional<std::string>& stored) {
  std::optional<std::pair<std::int32_t, std::int32_t>> saved;
  if (stored) {
    if (auto place = parse_place(*stored)) {
      auto monitors = platform.monitors();
      // The point 60 pixels into the face must be on a screen, so a place
      // left from a monitor that is gone never hides the face.
      if (monitors && on_a_monitor(*monitors, saturate(std::int64_t{place->first} + 60),
                                   saturate(std::int64_t{place->second} + 60)))
        saved = place;
    }
  }
  FacePlace p;
  std::int64_t x = saved ? saved->first : 0;
  std::int64_t y = saved ? saved->second : 0;
  if (auto m = monitor_for_face(platform, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))) {
    p.scale = static_cast<float>(m->dpi) / 96.0f;
    p.work = platform.work_area_at(*m);
  }
  const double s = p.scale;
  const std::int64_t right = std::int64_t{p.work.x} + p.work.width;
  const std::int64_t bottom = std::int64_t{p.work.y} + p.work.height;
  if (!saved) {
    x = right - round_to_i32(210 * s);
    y = bottom - round_to_i32(260 * s);
  }
  x = std::max(std::min(x, right - round_to_i32(124 * s)), std::int64_t{p.work.x});
  y = std::max(std::min(y, bottom - round_to_i32(150 * s)), std::int64_t{p.work.y});
  p.x = saturate(x);
  p.y = saturate(y);
  return p;
}

}  // namespace sorvel

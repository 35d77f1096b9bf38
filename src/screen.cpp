#include "screen.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace sorvel {

namespace {

std::int32_t clamp_to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool holds_its_pixels(const ScreenCapture& c) {
  if (c.width < 0 || c.height < 0) return false;
  return c.pixels.size() == static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4;
}

}  // namespace

void sort_monitors(std::vector<MonitorInfo>& monitors) {
  // std::string compares as unsigned bytes, then by length on a common prefix.
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorInfo& a, const MonitorInfo& b) { return a.name < b.name; });
}

bool make_opaque_and_check_seen(std::span<std::uint8_t> pixels) {
  const std::size_t whole = pixels.size() / 4 * 4;
  for (std::size_t i = 3; i < whole; i += 4) pixels[i] = 255;
  for (std::size_t i = 0; i < whole; i += 4) {
    if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0) return true;
  }
  return false;
}

ScreenRect rect_from_edges(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return ScreenRect{clamp_to_int32(left), clamp_to_int32(top), clamp_to_int32(right - left),
                    clamp_to_int32(bottom - top)};
}

std::pair<std::int32_t, std::int32_t> rect_centre(const ScreenRect& rect) {
  // Integer division rounds toward zero, as the halves must.
  return {clamp_to_int32(std::int64_t{rect.x} + rect.width / 2),
          clamp_to_int32(std::int64_t{rect.y} + rect.height / 2)};
}

bool screen_unchanged(const ScreenCapture& before, const ScreenCapture& after, const ScreenRect& area) {
  if (before.width != after.width || before.height != after.height) return false;
  if (!holds_its_pixels(before) || !holds_its_pixels(after)) return false;
  const std::int64_t w = before.width, h = before.height;
  const std::int64_t first_row = std::clamp<std::int64_t>(area.y, 0, h);
  const std::int64_t end_row = std::clamp<std::int64_t>(std::int64_t{area.y} + area.height, 0, h);
  const std::int64_t first_col = std::clamp<std::int64_t>(area.x, 0, w);
  const std::int64_t end_col = std::clamp<std::int64_t>(std::int64_t{area.x} + area.width, 0, w);
  if (first_row >= end_row || first_col >= end_col) return true;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  const std::size_t from = static_cast<std::size_t>(first_col) * 4;
  const std::size_t to = static_cast<std::size_t>(end_col) * 4;
  for (std::int64_t r = first_row; r < end_row; ++r) {
    const std::uint8_t* a = before.pixels.data() + static_cast<std::size_t>(r) * row_bytes;
    const std::uint8_t* b = after.pixels.data() + static_cast<std::size_t>(r) * row_bytes;
    for (std::size_t i = from; i < to; ++i) {
      if (std::abs(int{a[i]} - int{b[i]}) > 8) return false;
    }
  }
  return true;
}

}  // namespace sorvel

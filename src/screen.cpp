#include "screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
  // Four pixels a step, which the compiler turns into vector operations even
  // at -O2, where a byte a pixel at a time stayed a byte at a time. The masks
  // are laid out as the bytes are, so the machine's byte order does not
  // matter.
  static constexpr std::uint8_t colour_bytes[4] = {255, 255, 255, 0};
  static constexpr std::uint8_t alpha_bytes[4] = {0, 0, 0, 255};
  std::uint32_t colour = 0, alpha = 0;
  std::memcpy(&colour, colour_bytes, 4);
  std::memcpy(&alpha, alpha_bytes, 4);
  std::uint32_t seen[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 16 <= whole; i += 16) {
    std::uint32_t p[4];
    std::memcpy(p, pixels.data() + i, 16);
    for (int k = 0; k < 4; ++k) {
      seen[k] |= p[k] & colour;
      p[k] |= alpha;
    }
    std::memcpy(pixels.data() + i, p, 16);
  }
  for (; i < whole; i += 4) {
    std::uint32_t p = 0;
    std::memcpy(&p, pixels.data() + i, 4);
    seen[0] |= p & colour;
    p |= alpha;
    std::memcpy(pixels.data() + i, &p, 4);
  }
  return (seen[0] | seen[1] | seen[2] | seen[3]) != 0;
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

#pragma once
// What Sorvel decides about screens apart from Windows: the order monitors are
// listed in, the finishing of a raw capture (opaque, and the black test), the
// rectangle arithmetic of the platform calls, and whether part of the screen
// stayed the same between two captures.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// Sorted by device name: a stable sort on the UTF-8 bytes, a shorter name first
// on a common prefix, so \\.\DISPLAY10 comes before \\.\DISPLAY2.
void sort_monitors(std::vector<MonitorInfo>& monitors);

// Sets every pixel's alpha byte to 255 (blue, green, red, alpha order) and
// tells whether some pixel is not black. A length that is not a whole number
// of pixels leaves the trailing bytes alone.
bool make_opaque_and_check_seen(std::span<std::uint8_t> pixels);

// The rectangle from its four edges as Windows gives them. A width or height
// that does not fit 32 bits is held at the largest value.
ScreenRect rect_from_edges(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// The centre of a rectangle, each half rounded toward zero.
std::pair<std::int32_t, std::int32_t> rect_centre(const ScreenRect& rect);

// True when `area` looks the same in both captures: no byte of any pixel in
// the area (clamped to the captures) differs by more than 8. Captures of
// different sizes, or whose pixel buffers do not match their size, are never
// the same.
bool screen_unchanged(const ScreenCapture& before, const ScreenCapture& after, const ScreenRect& area);

}  // namespace sorvel

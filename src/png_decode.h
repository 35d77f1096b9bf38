#pragma once
// Reading PNG files as Chrome writes its page screenshots: 8 bits a sample,
// grey, grey with alpha, RGB or RGBA, not interlaced.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stage_clock.h"

namespace sorvel {

struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, rows from the top
};

// None for anything else, a damaged file, or one above 64 million pixels.
// A clock, when given, gets the time of each stage of the reading.
std::optional<RgbaPicture> decode_png(std::string_view file, StageClock* clock = nullptr);

}  // namespace sorvel

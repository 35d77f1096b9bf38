#pragma once
// Picture sizes and resampling of the picture actions.
#include <cstdint>
#include <vector>

#include "result.h"
#include "system/images.h"

namespace sorvel {

struct PictureSide {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSide&) const = default;
};

// The size a picture is shrunk to so its longer side is `longest`; the size
// itself when it already fits.
PictureSide fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t longest);

// Lanczos (window 3) resampling to exactly width × height, alpha weighted so
// clear pixels lend no colour.
Picture resample_lanczos3(const Picture& picture, std::uint32_t width, std::uint32_t height);

// Encodes the picture's colours (alpha dropped) as a baseline JPEG.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_picture_jpeg(const Picture& picture, int quality);

}  // namespace sorvel

#pragma once
// Pictures as PNG files. PNG holds straight alpha, so a canvas is
// un-premultiplied (rounded) before it is encoded; otherwise every soft edge
// would darken.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "result.h"
#include "system/canvas.h"

namespace sorvel {

// Straight RGBA bytes of a premultiplied canvas.
std::vector<std::uint8_t> straight_rgba(const Canvas& canvas);

// The canvas as the bytes of a PNG file (the system's encoder).
Result<std::string> encode_png(const Canvas& canvas);

// A decoded picture file: straight RGBA, 8 bits a channel, rows top down.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;  // whether the file held transparency
  std::vector<std::uint8_t> rgba;
};

// The system's decoders (JPEG, PNG, GIF's first frame, WebP where present,
// BMP), the format told by the bytes. A failure is the system's own words for
// its code, else the code in hexadecimal.
Result<Picture> decode_picture(std::span<const std::uint8_t> bytes);

// The picture as PNG, with alpha only when it has some.
Result<std::string> encode_picture_png(const Picture& picture);

}  // namespace sorvel

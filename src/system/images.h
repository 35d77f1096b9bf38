#pragma once
// Pictures as PNG files. PNG holds straight alpha, so a canvas is
// un-premultiplied (rounded) before it is encoded; otherwise every soft edge
// would darken.
#include <cstdint>
#include <string>
#include <vector>

#include "result.h"
#include "system/canvas.h"

namespace sorvel {

// Straight RGBA bytes of a premultiplied canvas.
std::vector<std::uint8_t> straight_rgba(const Canvas& canvas);

// The canvas as the bytes of a PNG file (the system's encoder).
Result<std::string> encode_png(const Canvas& canvas);

}  // namespace sorvel

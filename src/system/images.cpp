#include "system/images.h"

#include <algorithm>

namespace sorvel {

std::vector<std::uint8_t> straight_rgba(const Canvas& canvas) {
  std::vector<std::uint8_t> out(canvas.pixels.size());
  for (std::size_t i = 0; i + 3 < canvas.pixels.size(); i += 4) {
    const unsigned a = canvas.pixels[i + 3];
    out[i + 3] = static_cast<std::uint8_t>(a);
    if (a == 0) continue;
    for (int k = 0; k < 3; ++k) {
      const unsigned c = std::min<unsigned>(canvas.pixels[i + k], a);
      out[i + k] = static_cast<std::uint8_t>((c * 255 + a / 2) / a);
    }
  }
  return out;
}

}  // namespace sorvel

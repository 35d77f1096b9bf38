#pragma once
// Small PNG files for tests, as Chrome writes them: RGBA, 8 bits, each row
// with the filter the test chooses.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sorvel::testing {

inline void png_chunk(std::string& out, const char* type, const std::string& data) {
  auto put32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// `rgba` holds width × height pixels; `filter` 0 to 4 is written on every
// row, its bytes worked out so the pixels come back unchanged.
inline std::string make_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                            std::uint8_t filter = 0) {
  const std::size_t row = std::size_t{width} * 4;
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(static_cast<char>(filter));
    for (std::size_t i = 0; i < row; ++i) {
      const int x = rgba[y * row + i];
      const int a = i >= 4 ? rgba[y * row + i - 4] : 0;
      const int b = y > 0 ? rgba[(y - 1) * row + i] : 0;
      const int c = y > 0 && i >= 4 ? rgba[(y - 1) * row + i - 4] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      raw.push_back(static_cast<char>((x - predicted) & 0xFF));
    }
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           raw.size());
  packed.resize(packed_size);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<char>((v >> s) & 0xFF));
  header += std::string("\x08\x06\x00\x00\x00", 5);
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

inline std::vector<std::uint8_t> flat_rgba(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return std::vector<std::uint8_t>(std::size_t{width} * height * 4, value);
}

}  // namespace sorvel::testing

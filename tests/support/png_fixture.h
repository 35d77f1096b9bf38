#pragma once
// Small PNG files for tests, as Chrome writes them (RGBA, 8 bits) or in the
// other kinds of 8-bit samples, each row with the filter the test chooses.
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
// row, its bytes worked out so the pixels come back unchanged. `colour_type`
// 0 (grey, from red), 2 (RGB) or 4 (grey from red, with alpha) keeps only
// those samples of each pixel; 6 keeps all four.
inline std::string make_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                            std::uint8_t filter = 0, std::uint8_t colour_type = 6) {
  std::vector<int> kept;  // which bytes of an RGBA pixel are stored, in order
  switch (colour_type) {
    case 0:
      kept = {0};
      break;
    case 2:
      kept = {0, 1, 2};
      break;
    case 4:
      kept = {0, 3};
      break;
    default:
      kept = {0, 1, 2, 3};
  }
  const std::size_t bpp = kept.size(), row = std::size_t{width} * bpp;
  std::vector<std::uint8_t> samples;
  samples.reserve(row * height);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    for (const int k : kept) samples.push_back(rgba[i * 4 + static_cast<std::size_t>(k)]);
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(static_cast<char>(filter));
    for (std::size_t i = 0; i < row; ++i) {
      const int x = samples[y * row + i];
      const int a = i >= bpp ? samples[y * row + i - bpp] : 0;
      const int b = y > 0 ? samples[(y - 1) * row + i] : 0;
      const int c = y > 0 && i >= bpp ? samples[(y - 1) * row + i - bpp] : 0;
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
  header += std::string{'\x08', static_cast<char>(colour_type), '\0', '\0', '\0'};
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

inline std::vector<std::uint8_t> flat_rgba(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return std::vector<std::uint8_t>(std::size_t{width} * height * 4, value);
}

}  // namespace sorvel::testing

#include "png_decode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace sorvel {

namespace {

constexpr std::uint64_t max_pixels = 64u << 20;
constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<std::string> inflate_all(std::string_view packed, std::size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const std::size_t made = out.size() - z.avail_out;
  inflateEnd(&z);
  if (status != Z_STREAM_END || made != expected) return std::nullopt;
  return out;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Sub adds the left pixel's bytes. With four bytes a pixel the pixel is
// carried whole in one word, the four bytes added each on its own (no carry
// from one into the next), which takes a quarter of the byte loop's steps.
void unfilter_sub(const std::uint8_t* in, std::uint8_t* out, std::size_t row, std::size_t bpp) {
  if (bpp == 4 && row % 4 == 0) {
    std::uint32_t left = 0;
    for (std::size_t i = 0; i < row; i += 4) {
      std::uint32_t delta;
      std::memcpy(&delta, in + i, 4);
      left = (((delta & 0x7f7f7f7fu) + (left & 0x7f7f7f7fu)) ^ ((delta ^ left) & 0x80808080u));
      std::memcpy(out + i, &left, 4);
    }
    return;
  }
  const std::size_t lead = std::min(bpp, row);
  std::memcpy(out, in, lead);
  for (std::size_t i = bpp; i < row; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
}

}  // namespace

std::optional<RgbaPicture> decode_png(std::string_view file) {
  if (!file.starts_with(signature)) return std::nullopt;
  std::size_t at = signature.size();
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::string packed;
  bool ended = false;
  while (!ended) {
    if (file.size() - at < 12) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
    const std::uint32_t length = big_endian(p);
    if (length > file.size() - at - 12) return std::nullopt;
    const std::string_view type = file.substr(at + 4, 4);
    const std::string_view data = file.substr(at + 8, length);
    const std::uint32_t crc = big_endian(p + 8 + length);
    if (crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4) != crc)
      return std::nullopt;
    at += 12 + std::size_t{length};
    if (type == "IHDR") {
      if (length != 13 || channels != 0) return std::nullopt;
      const auto* h = reinterpret_cast<const unsigned char*>(data.data());
      width = big_endian(h);
      height = big_endian(h + 4);
      if (h[8] != 8 || h[10] != 0 || h[11] != 0 || h[12] != 0) return std::nullopt;
      switch (h[9]) {
        case 0:
          channels = 1;
          break;
        case 2:
          channels = 3;
          break;
        case 4:
          channels = 2;
          break;
        case 6:
          channels = 4;
          break;
        default:
          return std::nullopt;
      }
      if (width == 0 || height == 0 || std::uint64_t{width} * height > max_pixels) return std::nullopt;
    } else if (type == "IDAT") {
      if (channels == 0) return std::nullopt;
      packed.append(data);
    } else if (type == "IEND") {
      ended = true;
    } else if ((static_cast<unsigned char>(type[0]) & 0x20) == 0) {
      return std::nullopt;  // a critical chunk this reader does not know (a palette, say)
    }
  }
  if (channels == 0) return std::nullopt;
  const std::size_t row = std::size_t{width} * channels;
  std::optional<std::string> raw = inflate_all(packed, (row + 1) * height);
  if (!raw) return std::nullopt;

  // Rows are unfiltered one filter per row, with the first pixel and the
  // first row (which have no left or upper neighbour) taken apart, so the
  // inner loops stay free of branches; RGBA, as Chrome sends, needs no second
  // pass.
  std::vector<std::uint8_t> rows(row * height);
  const std::size_t bpp = static_cast<std::size_t>(channels);
  const std::size_t lead = std::min(bpp, row);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(raw->data()) + y * (row + 1) + 1;
    std::uint8_t* out = rows.data() + y * row;
    const std::uint8_t* up = y > 0 ? out - row : nullptr;
    std::uint8_t filter = in[-1];
    // Above the first row every byte counts as 0, so Up is None, and Paeth
    // (whose prediction is then always the left byte) is Sub.
    if (!up && (filter == 2 || filter == 4)) filter = filter == 2 ? 0 : 1;
    switch (filter) {
      case 0:
        std::memcpy(out, in, row);
        break;
      case 1:
        unfilter_sub(in, out, row, bpp);
        break;
      case 2:
        for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
        break;
      case 3:
        if (!up) {
          std::memcpy(out, in, lead);
          for (std::size_t i = bpp; i < row; ++i)
            out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp] / 2);
          break;
        }
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i] / 2);
        for (std::size_t i = bpp; i < row; ++i)
          out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] + up[i]) / 2);
        break;
      case 4:
        // Paeth with no left neighbour predicts the byte above.
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
        for (std::size_t i = bpp; i < row; ++i)
          out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], up[i], up[i - bpp]));
        break;
      default:
        return std::nullopt;
    }
  }
  RgbaPicture picture{width, height, {}};
  if (channels == 4) {
    picture.pixels = std::move(rows);
    return picture;
  }
  picture.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
    const std::uint8_t* s = rows.data() + i * bpp;
    std::uint8_t* d = picture.pixels.data() + i * 4;
    if (channels <= 2) {
      d[0] = d[1] = d[2] = s[0];
      d[3] = channels == 2 ? s[1] : 255;
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
  return picture;
}

}  // namespace sorvel

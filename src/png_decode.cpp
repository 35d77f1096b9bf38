#include "png_decode.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Adler-32 of `n` bytes, as the zlib stream's trailer holds it. zlib's own
// takes a byte a step and was a fifth of reading a page picture; this one
// takes 16 bytes a step. Per block, a gains the bytes' sum and b gains 16·a
// before the block plus the bytes weighted 16 down to 1; blocks go in runs
// short enough that no lane passes 32 bits before the sums are reduced.
std::uint32_t adler32_of(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint32_t mod = 65521;
  std::uint64_t a = 1, b = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const std::size_t blocks = std::min<std::size_t>(n / 16, 347);
    n -= blocks * 16;
    __m128i sums = zero, sums_before = zero, weighted = zero;
    for (std::size_t j = 0; j < blocks; ++j, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sums_before = _mm_add_epi32(sums_before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), first_weights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), last_weights));
    }
    alignas(16) std::uint32_t s[4], before[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(before), sums_before);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    b += 16 * blocks * a + 16 * (std::uint64_t{before[0]} + before[2]) + std::uint64_t{w[0]} + w[1] + w[2] +
         w[3];
    a += std::uint64_t{s[0]} + s[2];
    a %= mod;
    b %= mod;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
  return static_cast<std::uint32_t>((b % mod) << 16 | (a % mod));
}

std::optional<std::string> inflate_all(std::string_view packed, std::size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  // zlib still reads the header and the trailer; the trailer's check is
  // made here, over the whole output at once.
  inflateValidate(&z, 0);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const std::size_t made = out.size() - z.avail_out;
  // At the stream's end the four bytes just read are the trailer.
  const std::size_t read = packed.size() - z.avail_in;
  inflateEnd(&z);
  if (status != Z_STREAM_END || made != expected || read < 6) return std::nullopt;
  const auto* trailer = reinterpret_cast<const unsigned char*>(packed.data() + read - 4);
  if (adler32_of(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()) != big_endian(trailer))
    return std::nullopt;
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

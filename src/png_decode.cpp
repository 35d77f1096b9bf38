#include "png_decode.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace sorvel {

namespace {

constexpr std::uint64_t max_pixels = 64u << 20;
constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Adler-32 of `n` more bytes, as the zlib stream's trailer holds it, carried
// on from `adler` (1 before the first byte). zlib's own takes a byte a step
// and was a fifth of reading a page picture; this one takes 16 bytes a step.
// Per block, a gains the bytes' sum and b gains 16·a before the block plus
// the bytes weighted 16 down to 1; blocks go in runs short enough that no
// lane passes 32 bits before the sums are reduced.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
  constexpr std::uint32_t mod = 65521;
  std::uint64_t a = adler & 0xffff, b = adler >> 16;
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

// Paeth's prediction: of the left, upper and upper-left bytes, the one
// nearest to left + upper - upper-left, ties going in that order.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

#if defined(__SSE2__)
// One step of Paeth on pixels of four bytes held in 16-bit lanes: from the
// left, upper and upper-left neighbours and the filtered bytes, the pixel.
// The choice between the three neighbours is made with masks rather than
// branches, and what does not wait on the left pixel (the sums with the
// upper neighbours, the distance to the upper-left one) is worked out beside
// what does. The lanes are independent, so one step serves two pixels.
__m128i paeth_step(__m128i a, __m128i b, __m128i c, __m128i delta) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_byte = _mm_set1_epi16(0xff);
  auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i from_c = _mm_sub_epi16(b, c);
  const __m128i pa = magnitude(from_c);
  const __m128i with_b = _mm_and_si128(_mm_add_epi16(delta, b), low_byte);
  const __m128i with_c = _mm_and_si128(_mm_add_epi16(delta, c), low_byte);
  const __m128i with_a = _mm_and_si128(_mm_add_epi16(delta, a), low_byte);
  // The distances of left + upper - upper-left to the upper and the
  // upper-left bytes; to the left byte it is pa.
  const __m128i from_a = _mm_sub_epi16(a, c);
  const __m128i pb = magnitude(from_a), pc = magnitude(_mm_add_epi16(from_c, from_a));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(c_over_b, with_c), _mm_andnot_si128(c_over_b, with_b));
  return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, with_a));
}

__m128i four_bytes(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// A pixel's four bytes in the low four 16-bit lanes; of two pixels, the
// second's in the high four.
__m128i widened(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(four_bytes(p), _mm_setzero_si128());
}
__m128i widened(const std::uint8_t* p, const std::uint8_t* q) {
  return _mm_unpacklo_epi8(_mm_unpacklo_epi32(four_bytes(p), four_bytes(q)), _mm_setzero_si128());
}

// The pixel in the low lanes written to `p`, and the one in the high lanes to `q`.
void store_pixels(__m128i lanes, std::uint8_t* p, std::uint8_t* q = nullptr) {
  const __m128i bytes = _mm_packus_epi16(lanes, _mm_setzero_si128());
  const auto low = static_cast<std::int32_t>(_mm_cvtsi128_si32(bytes));
  std::memcpy(p, &low, 4);
  if (!q) return;
  const auto high = static_cast<std::int32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
  std::memcpy(q, &high, 4);
}
#endif

// Paeth on a row of four bytes a pixel, the first pixel already done. Each
// pixel waits on the one to its left, so the work goes a pixel at a time.
void unfilter_paeth4(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t row) {
#if defined(__SSE2__)
  __m128i a = widened(out), c = widened(up);
  for (std::size_t i = 4; i < row; i += 4) {
    const __m128i b = widened(up + i);
    a = paeth_step(a, b, c, widened(in + i));
    store_pixels(a, out + i);
    c = b;
  }
#else
  for (std::size_t i = 4; i < row; ++i)
    out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - 4], up[i], up[i - 4]));
#endif
}

// Two Paeth rows of four bytes a pixel, one under the other, the upper one
// with a row above it. The lower row goes one pixel behind the upper, whose
// pixels it takes as its upper neighbours, so each step undoes a pixel of
// both: two chains of waiting side by side instead of one.
void unfilter_paeth4_pair(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* in_below,
                          std::uint8_t* out_below, const std::uint8_t* up, std::size_t row) {
  // Paeth with no left neighbour predicts the byte above.
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
  for (std::size_t i = 0; i < 4; ++i) out_below[i] = static_cast<std::uint8_t>(in_below[i] + out[i]);
#if defined(__SSE2__)
  if (row == 4) return;
  // The upper row's second pixel alone, then pairs: the upper row's pixel i
  // in the low lanes, the lower row's pixel i - 1 in the high lanes.
  const __m128i second_up = widened(up + 4);
  const __m128i second = paeth_step(widened(out), second_up, widened(up), widened(in + 4));
  store_pixels(second, out + 4);
  __m128i pair = _mm_unpacklo_epi64(second, widened(out_below));
  __m128i above_left = _mm_unpacklo_epi64(second_up, widened(out));
  for (std::size_t i = 8; i < row; i += 4) {
    const __m128i above = _mm_unpacklo_epi64(widened(up + i), pair);
    pair = paeth_step(pair, above, above_left, widened(in + i, in_below + i - 4));
    store_pixels(pair, out + i, out_below + i - 4);
    above_left = above;
  }
  // The lower row's last pixel alone.
  const __m128i last = paeth_step(_mm_unpackhi_epi64(pair, pair), widened(out + row - 4),
                                  widened(out + row - 8), widened(in_below + row - 4));
  store_pixels(last, out_below + row - 4);
#else
  unfilter_paeth4(in, out, up, row);
  unfilter_paeth4(in_below, out_below, out, row);
#endif
}

// Sub adds the left pixel's bytes. With four bytes a pixel, four pixels go
// at a step as running sums within the step (each pixel plus those before it,
// in two shifts) plus the step before's last pixel; what is left over carries
// the pixel whole in one word, the four bytes added each on its own (no carry
// from one into the next).
void unfilter_sub(const std::uint8_t* in, std::uint8_t* out, std::size_t row, std::size_t bpp) {
  if (bpp == 4 && row % 4 == 0) {
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i last = _mm_setzero_si128();
    for (; i + 16 <= row; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
      v = _mm_add_epi8(v, last);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
      last = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    }
#endif
    std::uint32_t left = 0;
    if (i > 0) std::memcpy(&left, out + i - 4, 4);
    for (; i < row; i += 4) {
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

// One row back from its filter into `out`, given the row above it (none for
// the first row). False for a filter that does not exist.
bool unfilter_row(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up,
                  std::size_t row, std::size_t bpp) {
  // The first pixel (which has no left neighbour) is taken apart, so the
  // inner loops stay free of branches.
  const std::size_t lead = std::min(bpp, row);
  // Above the first row every byte counts as 0, so Up is None, and Paeth
  // (whose prediction is then always the left byte) is Sub.
  if (!up && (filter == 2 || filter == 4)) filter = filter == 2 ? 0 : 1;
  switch (filter) {
    case 0:
      std::memcpy(out, in, row);
      return true;
    case 1:
      unfilter_sub(in, out, row, bpp);
      return true;
    case 2:
      for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
      return true;
    case 3:
      if (!up) {
        std::memcpy(out, in, lead);
        for (std::size_t i = bpp; i < row; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp] / 2);
        return true;
      }
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i] / 2);
      for (std::size_t i = bpp; i < row; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] + up[i]) / 2);
      return true;
    case 4:
      // Paeth with no left neighbour predicts the byte above.
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
      if (bpp == 4) {
        unfilter_paeth4(in, out, up, row);
        return true;
      }
      for (std::size_t i = bpp; i < row; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], up[i], up[i - bpp]));
      return true;
    default:
      return false;
  }
}

// zlib's stream, ended however the reading ends.
struct Inflating {
  z_stream z{};
  bool started = false;
  ~Inflating() {
    if (started) inflateEnd(&z);
  }
};

}  // namespace

std::optional<RgbaPicture> decode_png(std::string_view file, StageClock* clock) {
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
  mark_stage(clock, "reading the chunks");

  // The rows come out of zlib a batch at a time into a buffer small enough
  // to stay in the cache while they are checked and unfiltered, straight into
  // the picture (RGBA, as Chrome sends) or, for the other kinds, into one of
  // two rows (this one and the one above) and spread out from there.
  const std::size_t row = std::size_t{width} * static_cast<std::size_t>(channels);
  const std::size_t bpp = static_cast<std::size_t>(channels);
  const std::size_t stored_row = row + 1;  // its filter byte first
  const std::size_t batch_rows = std::clamp<std::size_t>((256u << 10) / stored_row, 1, height);
  const auto batch = std::make_unique_for_overwrite<std::uint8_t[]>(batch_rows * stored_row);
  RgbaPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::vector<std::uint8_t> rows(channels == 4 ? 0 : 2 * row);
  mark_stage(clock, "making room");

  Inflating inflating;
  z_stream& z = inflating.z;
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  inflating.started = true;
  // zlib still reads the header and the trailer; the trailer's check is
  // made here, batch by batch.
  inflateValidate(&z, 0);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::uint32_t adler = 1;
  int status = Z_OK;
  for (std::uint32_t y = 0; y < height;) {
    const std::size_t count = std::min<std::size_t>(batch_rows, height - y);
    z.next_out = batch.get();
    z.avail_out = static_cast<uInt>(count * stored_row);
    status = inflate(&z, Z_NO_FLUSH);
    // Short of the rows asked for, the stream has ended early or is cut off.
    if ((status != Z_OK && status != Z_STREAM_END) || z.avail_out != 0) return std::nullopt;
    mark_stage(clock, "inflating");
    adler = adler32_update(adler, batch.get(), count * stored_row);
    mark_stage(clock, "checking the sum");
    for (std::size_t i = 0; i < count; ++i, ++y) {
      const std::uint8_t* in = batch.get() + i * stored_row + 1;
      std::uint8_t* out =
          channels == 4 ? picture.pixels.data() + std::size_t{y} * row : rows.data() + (y & 1) * row;
      const std::uint8_t* up = y == 0          ? nullptr
                               : channels == 4 ? out - row
                                               : rows.data() + ((y - 1) & 1) * row;
      // Two Paeth rows together (most rows of a photograph) are undone side
      // by side.
      if (channels == 4 && up && in[-1] == 4 && i + 1 < count && in[row] == 4) {
        unfilter_paeth4_pair(in, out, in + stored_row, out + row, up, row);
        ++i;
        ++y;
        continue;
      }
      if (!unfilter_row(in[-1], in, out, up, row, bpp)) return std::nullopt;
      if (channels == 4) continue;
      std::uint8_t* d = picture.pixels.data() + std::size_t{y} * width * 4;
      for (std::size_t x = 0; x < width; ++x, d += 4) {
        const std::uint8_t* s = out + x * bpp;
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
    }
    mark_stage(clock, "unfiltering");
  }
  // After the last row the stream must end, with nothing more in it.
  if (status != Z_STREAM_END) {
    std::uint8_t more;
    z.next_out = &more;
    z.avail_out = 1;
    status = inflate(&z, Z_FINISH);
    if (status != Z_STREAM_END || z.avail_out == 0) return std::nullopt;
  }
  // At the stream's end the four bytes just read are the trailer.
  const std::size_t read = packed.size() - z.avail_in;
  if (read < 6) return std::nullopt;
  const auto* trailer = reinterpret_cast<const unsigned char*>(packed.data() + read - 4);
  if (adler != big_endian(trailer)) return std::nullopt;
  mark_stage(clock, "inflating");
  return picture;
}

}  // namespace sorvel

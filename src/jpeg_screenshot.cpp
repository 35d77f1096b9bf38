// From a screen capture to the JPEG a brain or the window page sees: the size
// rule, the box averaging that shrinks the capture, and the encoding.
//
// The averaging works a row of output at a time: the source rows of that row
// are summed into one row of column sums (all four bytes of each pixel, so the
// loops run over plain contiguous memory), then each output column's box is
// summed out of that row and divided. The row loops take their pointers as
// not aliasing each other and run in blocks of a fixed count, so that the
// compiler turns them into vector code at every optimisation level.
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bands.h"
#include "jpeg.h"

namespace sorvel {
namespace {

// Source columns [first, end) that one output column (or row) averages. Box
// starts round down and ends round up, so neighbouring boxes share a source
// column where the ratio does not divide evenly.
struct Span {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

std::vector<Span> box_spans(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> spans(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    spans[i].first = static_cast<std::uint32_t>(std::uint64_t{i} * source / target);
    spans[i].end = static_cast<std::uint32_t>((std::uint64_t{i + 1} * source + target - 1) / target);
  }
  return spans;
}

std::uint32_t widest(const std::vector<Span>& spans) {
  std::uint32_t w = 0;
  for (const Span& s : spans) w = std::max(w, s.end - s.first);
  return w;
}

constexpr std::size_t kBlock = 16;

// sums[i] = a[i] (+ b[i] + c[i] + d[i], as many rows as kRows).
template <int kRows, class Sum>
void sum_rows(Sum* __restrict sums, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
              const std::uint8_t* __restrict c, const std::uint8_t* __restrict d, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = i; j < i + kBlock; ++j) {
      Sum v = a[j];
      if constexpr (kRows > 1) v = static_cast<Sum>(v + b[j]);
      if constexpr (kRows > 2) v = static_cast<Sum>(v + c[j]);
      if constexpr (kRows > 3) v = static_cast<Sum>(v + d[j]);
      sums[j] = v;
    }
  for (; i < n; ++i) {
    Sum v = a[i];
    if constexpr (kRows > 1) v = static_cast<Sum>(v + b[i]);
    if constexpr (kRows > 2) v = static_cast<Sum>(v + c[i]);
    if constexpr (kRows > 3) v = static_cast<Sum>(v + d[i]);
    sums[i] = v;
  }
}

// sums[i] += a[i].
template <class Sum>
void add_row(Sum* __restrict sums, const std::uint8_t* __restrict a, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = i; j < i + kBlock; ++j) sums[j] = static_cast<Sum>(sums[j] + a[j]);
  for (; i < n; ++i) sums[i] = static_cast<Sum>(sums[i] + a[i]);
}

// The column sums of one output row's source rows, `n` bytes a row.
template <class Sum>
void column_sums(Sum* sums, const std::uint8_t* first_row, std::uint32_t rows, std::size_t n) {
  const std::uint8_t* r = first_row;
  switch (rows) {
    case 1:
      sum_rows<1>(sums, r, r, r, r, n);
      return;
    case 2:
      sum_rows<2>(sums, r, r + n, r, r, n);
      return;
    case 3:
      sum_rows<3>(sums, r, r + n, r + 2 * n, r, n);
      return;
    default:
      sum_rows<4>(sums, r, r + n, r + 2 * n, r + 3 * n, n);
      for (std::uint32_t y = 4; y < rows; ++y) add_row(sums, r + y * n, n);
      return;
  }
}

// Blue, green and red of `pixels` four-byte pixels, packed to three bytes. Four
// bytes are copied at a time; the fourth lands on the next pixel's first byte,
// which is written after it.
void drop_alpha(std::uint8_t* __restrict out, const std::uint8_t* __restrict in, std::size_t pixels) {
  if (pixels == 0) return;
  for (std::size_t i = 0; i + 1 < pixels; ++i) std::memcpy(out + 3 * i, in + 4 * i, 4);
  std::memcpy(out + 3 * (pixels - 1), in + 4 * (pixels - 1), 3);
}

// Boxes at most this many columns and rows, the usual case for screen
// pictures (a shrink by up to 3, or exactly 4).
constexpr std::uint32_t kNarrowBox = 4;

#if defined(__SSE2__)
// The column sums of one output row's kRows source rows, `n` bytes a row,
// sixteen bytes at a time.
template <std::uint32_t kRows>
void narrow_column_sums(std::uint16_t* sums, const std::uint8_t* first_row, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_row + x));
    __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
#pragma GCC unroll 4
    for (std::uint32_t y = 1; y < kRows; ++y) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_row + y * n + x));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8), hi);
  }
  for (; x < n; ++x) {
    std::uint16_t s = 0;
    for (std::uint32_t y = 0; y < kRows; ++y) s = static_cast<std::uint16_t>(s + first_row[y * n + x]);
    sums[x] = s;
  }
}

// The same for one to kNarrowBox rows.
void narrow_column_sums(std::uint16_t* sums, const std::uint8_t* first_row, std::uint32_t rows,
                        std::size_t n) {
  switch (rows) {
    case 1:
      return narrow_column_sums<1>(sums, first_row, n);
    case 2:
      return narrow_column_sums<2>(sums, first_row, n);
    case 3:
      return narrow_column_sums<3>(sums, first_row, n);
    default:
      return narrow_column_sums<4>(sums, first_row, n);
  }
}

// The fewest output rows worth a band of their own (run_bands): below that,
// waking a helper costs about what the band saves.
constexpr std::uint32_t kShrinkBandRowsMin = 64;

// Output rows [first_row, end_row) of a shrink by narrow boxes into `out`,
// the whole picture's bytes; `first` and `wider` as average_narrow_boxes
// makes them. Each band of rows has its own sums and row.
template <std::uint32_t kColumns>
void average_narrow_rows(const ScreenCapture& capture, PictureSize size, const std::vector<Span>& cols,
                         const std::vector<Span>& rows, const std::vector<std::uint32_t>& first,
                         const std::vector<std::uint64_t>& wider, std::uint32_t first_row,
                         std::uint32_t end_row, std::uint8_t* out) {
  const std::size_t row_bytes = static_cast<std::size_t>(capture.width) * 4;
  const std::size_t out_row = std::size_t{size.width} * 3;
  const std::uint32_t padded = (size.width + 1) / 2 * 2;
  // Lanes past the row, for the masked reads of the last boxes.
  std::vector<std::uint16_t> sums(row_bytes + 4 * kNarrowBox);
  // The reciprocal for every lane of a row of boxes, one table for each box
  // height, made when a row of that height first comes.
  std::vector<std::uint16_t> reciprocals[kNarrowBox + 1];
  // Each row is made here and copied to its place in `out`: the writes of a
  // row reach a byte past it, which may be another band's.
  std::vector<std::uint8_t> row(std::size_t{padded} * 3 + 1);
  for (std::uint32_t r = first_row; r < end_row; ++r) {
    const std::uint32_t box_height = rows[r].end - rows[r].first;
    narrow_column_sums(sums.data(), capture.pixels.data() + rows[r].first * row_bytes, box_height, row_bytes);
    std::vector<std::uint16_t>& m = reciprocals[box_height];
    if (m.empty()) {
      m.resize(std::size_t{padded} * 4);
      for (std::uint32_t c = 0; c < padded; ++c) {
        // n is at least 2: a box of one pixel means the picture keeps its
        // size, and that is a copy.
        const Span s = cols[std::min(c, size.width - 1)];
        const std::uint32_t n = (s.end - s.first) * box_height;
        const auto reciprocal =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(((1u << 16) + n - 1) / n, 65535));
        for (int k = 0; k < 4; ++k) m[4 * std::size_t{c} + k] = reciprocal;
      }
    }
    // Plain pointers, held in registers: the byte stores below could alias
    // anything reached through the vectors.
    std::uint8_t* const dst = row.data();
    const std::uint16_t* const s = sums.data();
    const std::uint32_t* const at = first.data();
    const std::uint64_t* const masks = wider.data();
    const std::uint16_t* const recip = m.data();
    for (std::uint32_t c = 0; c < padded; c += 2) {
      const std::uint16_t* a = s + at[c];
      const std::uint16_t* b = s + at[c + 1];
      auto two = [a, b](std::uint32_t k) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 4 * k)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4 * k)));
      };
      __m128i box = two(0);
#pragma GCC unroll 4
      for (std::uint32_t k = 1; k < kColumns; ++k) {
        const __m128i mask =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + std::size_t{k} * padded + c));
        box = _mm_add_epi16(box, _mm_and_si128(two(k), mask));
      }
      const __m128i average =
          _mm_mulhi_epu16(box, _mm_loadu_si128(reinterpret_cast<const __m128i*>(recip + 4 * std::size_t{c})));
      const __m128i bytes = _mm_packus_epi16(average, average);
      const auto p0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
      const auto p1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(bytes, 32)));
      std::memcpy(dst + 3 * std::size_t{c}, &p0, 4);
      std::memcpy(dst + 3 * std::size_t{c} + 3, &p1, 4);
    }
    std::memcpy(out + out_row * r, row.data(), out_row);
  }
}

// The averaging for narrow boxes, two output pixels at a time, with no loop
// over a box's columns: after the column sums, a box's sum (all four
// channels) is the column sum at its first column plus those of the next
// kColumns - 1 columns, each masked to zero past the box's own width. One
// 16-bit multiplication divides two boxes, and each average is written as
// four bytes whose last (alpha) the next pixel's write covers.
//
// Box sums stay below 16 × 255, so the division is a 16-bit multiplication:
// with m = ⌈2¹⁶ / n⌉, (s·m) >> 16 is exactly ⌊s / n⌋ for s ≤ 255·n and n ≤ 16.
template <std::uint32_t kColumns>
void average_narrow_boxes(const ScreenCapture& capture, PictureSize size, const std::vector<Span>& cols,
                          const std::vector<Span>& rows, std::vector<std::uint8_t>& out) {
  const std::size_t out_row = std::size_t{size.width} * 3;
  // An odd width takes its last box twice; the extra pixel lands in the
  // slack at the end of each row.
  const std::uint32_t padded = (size.width + 1) / 2 * 2;
  std::vector<std::uint32_t> first(padded);  // the lane of each box's first column
  // For column k (1 to kColumns - 1) of a box: all ones where the box is
  // wider than k, a box a 64-bit word.
  std::vector<std::uint64_t> wider(std::size_t{kNarrowBox} * padded);
  for (std::uint32_t c = 0; c < padded; ++c) {
    const Span s = cols[std::min(c, size.width - 1)];
    first[c] = 4 * s.first;
    for (std::uint32_t k = 1; k < kColumns; ++k)
      wider[std::size_t{k} * padded + c] = s.end - s.first > k ? ~std::uint64_t{0} : 0;
  }
  out.resize(out_row * size.height);
  const std::size_t bands = band_count(size.height, kShrinkBandRowsMin);
  run_bands(bands, [&](std::size_t band) {
    average_narrow_rows<kColumns>(capture, size, cols, rows, first, wider,
                                  static_cast<std::uint32_t>(size.height * band / bands),
                                  static_cast<std::uint32_t>(size.height * (band + 1) / bands), out.data());
  });
}

void average_narrow_boxes(const ScreenCapture& capture, PictureSize size, const std::vector<Span>& cols,
                          const std::vector<Span>& rows, std::vector<std::uint8_t>& out) {
  switch (widest(cols)) {
    case 1:
      return average_narrow_boxes<1>(capture, size, cols, rows, out);
    case 2:
      return average_narrow_boxes<2>(capture, size, cols, rows, out);
    case 3:
      return average_narrow_boxes<3>(capture, size, cols, rows, out);
    default:
      return average_narrow_boxes<4>(capture, size, cols, rows, out);
  }
}
#else
// run[i] = shorter[i] + first[i].
void add_runs(std::uint16_t* __restrict run, const std::uint16_t* __restrict shorter,
              const std::uint16_t* __restrict first, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = i; j < i + kBlock; ++j) run[j] = static_cast<std::uint16_t>(shorter[j] + first[j]);
  for (; i < n; ++i) run[i] = static_cast<std::uint16_t>(shorter[i] + first[i]);
}

// out[i] = (sums[i] · m[i]) >> 16, the high half of a 16-bit product. Kept in
// 16 bits, which the compiler recognises as one vector multiply.
void divide_row(std::uint16_t* __restrict out, const std::uint16_t* __restrict sums,
                const std::uint16_t* __restrict m, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = i; j < i + kBlock; ++j)
      out[j] = static_cast<std::uint16_t>((std::uint32_t{sums[j]} * m[j]) >> 16);
  for (; i < n; ++i) out[i] = static_cast<std::uint16_t>((std::uint32_t{sums[i]} * m[i]) >> 16);
}

// out[i] = in[i], each below 256.
void narrow_row(std::uint8_t* __restrict out, const std::uint16_t* __restrict in, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = i; j < i + kBlock; ++j) out[j] = static_cast<std::uint8_t>(in[j]);
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i]);
}

// The averaging for narrow boxes, without a loop per box: after the column
// sums, runs of 2, 3 and 4 neighbouring column sums are made for every column
// at once, each output pixel's box sum (all four channels, 8 bytes) is copied
// from the run of its width into a row of box sums, and that row is divided
// in one pass.
//
// Box sums stay below 16 × 255, so the division is a 16-bit multiplication:
// with m = ⌈2¹⁶ / n⌉, (s·m) >> 16 is exactly ⌊s / n⌋ for s ≤ 255·n and n ≤ 16.
void average_narrow_boxes(const ScreenCapture& capture, PictureSize size, const std::vector<Span>& cols,
                          const std::vector<Span>& rows, std::vector<std::uint8_t>& picture) {
  picture.resize(std::size_t{size.width} * size.height * 3);
  std::uint8_t* out = picture.data();
  const std::size_t row_bytes = static_cast<std::size_t>(capture.width) * 4;
  const std::size_t out_lanes = std::size_t{size.width} * 4;
  const std::uint32_t runs = widest(cols);
  // Run k - 1 holds, for every column x, the sum of columns x to x + k - 1.
  // The runs lie a little more than a row apart, so that reading one and
  // writing the next never hit addresses 4 KiB apart (which stalls loads).
  const std::size_t run_stride = row_bytes + 40;
  std::vector<std::uint16_t> sums(runs * run_stride);
  std::vector<std::size_t> box_at(size.width);  // where each box's sum is in `sums`
  for (std::uint32_t c = 0; c < size.width; ++c)
    box_at[c] = (cols[c].end - cols[c].first - 1) * run_stride + 4 * std::size_t{cols[c].first};
  // The reciprocal for every lane of a row of box sums, one table for each
  // box height, made when a row of that height first comes.
  std::vector<std::uint16_t> reciprocals[kNarrowBox + 1];
  std::vector<std::uint16_t> boxes(out_lanes);
  std::vector<std::uint16_t> quotients(out_lanes);
  std::vector<std::uint8_t> averages(out_lanes);
  for (std::uint32_t r = 0; r < size.height; ++r) {
    const std::uint32_t box_height = rows[r].end - rows[r].first;
    column_sums(sums.data(), capture.pixels.data() + rows[r].first * row_bytes, box_height, row_bytes);
    for (std::uint32_t k = 1; k < runs; ++k)
      add_runs(sums.data() + k * run_stride, sums.data() + (k - 1) * run_stride, sums.data() + 4 * k,
               row_bytes - 4 * std::size_t{k});
    for (std::uint32_t c = 0; c < size.width; ++c)
      std::memcpy(&boxes[4 * std::size_t{c}], &sums[box_at[c]], 8);

    std::vector<std::uint16_t>& m = reciprocals[box_height];
    if (m.empty()) {
      m.resize(out_lanes);
      for (std::uint32_t c = 0; c < size.width; ++c) {
        // n is at least 2: a box of one pixel means the picture keeps its
        // size, and that is a copy.
        const std::uint32_t n = (cols[c].end - cols[c].first) * box_height;
        const auto reciprocal =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(((1u << 16) + n - 1) / n, 65535));
        for (int k = 0; k < 4; ++k) m[4 * std::size_t{c} + k] = reciprocal;
      }
    }
    divide_row(quotients.data(), boxes.data(), m.data(), out_lanes);
    narrow_row(averages.data(), quotients.data(), out_lanes);
    drop_alpha(out, averages.data(), size.width);
    out += std::size_t{size.width} * 3;
  }
}
#endif

// Boxes of fewer pixels than this divide by a multiplication: for a sum s of
// n bytes (s ≤ 255·n) and m = ⌈2³² / n⌉, (s·m) >> 32 is exactly ⌊s / n⌋ while
// 255·n² < 2³².
constexpr std::uint32_t kSmallBox = 4096;
// Column sums of boxes at most this tall fit 16 bits.
constexpr std::uint32_t kShortBox = 65535 / 255;

// The averaging for wider boxes (a shrink by more than 4, such as a whole
// screen to one pixel), summing each box with a loop. `Column` holds one
// column sum, `Total` one box sum; `kSmall` divides by a multiplication.
template <class Column, class Total, bool kSmall>
void average_boxes(const ScreenCapture& capture, PictureSize size, const std::vector<Span>& cols,
                   const std::vector<Span>& rows, std::uint8_t* out) {
  const std::size_t row_bytes = static_cast<std::size_t>(capture.width) * 4;
  std::vector<Column> sums(row_bytes);
  std::vector<std::uint64_t> reciprocal;
  if constexpr (kSmall) {
    const std::uint32_t largest = widest(cols) * widest(rows);
    reciprocal.resize(largest + 1);
    for (std::uint32_t n = 1; n <= largest; ++n) reciprocal[n] = ((std::uint64_t{1} << 32) + n - 1) / n;
  }
  for (std::uint32_t r = 0; r < size.height; ++r) {
    const std::uint32_t box_height = rows[r].end - rows[r].first;
    column_sums(sums.data(), capture.pixels.data() + rows[r].first * row_bytes, box_height, row_bytes);
    for (std::uint32_t c = 0; c < size.width; ++c) {
      const Span cs = cols[c];
      Total b = 0, g = 0, red = 0;
      for (std::uint32_t x = cs.first; x < cs.end; ++x) {
        b += sums[4 * x];
        g += sums[4 * x + 1];
        red += sums[4 * x + 2];
      }
      const std::uint64_t count = std::uint64_t{cs.end - cs.first} * box_height;
      if constexpr (kSmall) {
        const std::uint64_t m = reciprocal[count];
        out[0] = static_cast<std::uint8_t>((b * m) >> 32);
        out[1] = static_cast<std::uint8_t>((g * m) >> 32);
        out[2] = static_cast<std::uint8_t>((red * m) >> 32);
      } else {
        out[0] = static_cast<std::uint8_t>(b / count);
        out[1] = static_cast<std::uint8_t>(g / count);
        out[2] = static_cast<std::uint8_t>(red / count);
      }
      out += 3;
    }
  }
}

}  // namespace

PictureSize screenshot_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest_side) {
  const std::uint64_t limit = longest_side == 0 ? 1 : longest_side;
  const std::uint64_t longer = std::max(width, height);
  if (longer <= limit) return {width, height};
  const std::uint64_t w = (width * limit + longer / 2) / longer;
  const std::uint64_t h = (height * limit + longer / 2) / longer;
  return {static_cast<std::uint32_t>(std::max<std::uint64_t>(w, 1)),
          static_cast<std::uint32_t>(std::max<std::uint64_t>(h, 1))};
}

PooledBytes shrink_capture(const ScreenCapture& capture, PictureSize size) {
  if (capture.width <= 0 || capture.height <= 0) return {};
  const auto width = static_cast<std::uint32_t>(capture.width);
  const auto height = static_cast<std::uint32_t>(capture.height);
  if (capture.pixels.size() != std::uint64_t{width} * height * 4) return {};
  if (size.width == 0 || size.height == 0 || size.width > width || size.height > height) return {};
  try {
    const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 3;
    // Kept storage of an earlier picture where there is some: every byte of
    // it is written below before anything reads it.
    PooledBytes out = take_pooled_bytes(bytes);
    if (size.width == width && size.height == height) {
      // Every box is one pixel.
      out.resize(bytes);
      drop_alpha(out.data(), capture.pixels.data(), static_cast<std::size_t>(width) * height);
      return out;
    }
    const auto cols = box_spans(width, size.width);
    const auto rows = box_spans(height, size.height);
    const std::uint64_t tallest = widest(rows);
    if (widest(cols) <= kNarrowBox && tallest <= kNarrowBox) {
      // Made in bands of rows side by side.
      average_narrow_boxes(capture, size, cols, rows, out);
      return out;
    }
    out.resize(bytes);
    if (tallest <= kShortBox && widest(cols) * tallest < kSmallBox)
      average_boxes<std::uint16_t, std::uint32_t, true>(capture, size, cols, rows, out.data());
    else
      average_boxes<std::uint64_t, std::uint64_t, false>(capture, size, cols, rows, out.data());
    return out;
  } catch (const std::bad_alloc&) {
    // A picture too large for the memory left is no picture, not a crash.
    return {};
  }
}

std::optional<std::vector<std::uint8_t>> encode_screenshot_jpeg(const ScreenCapture& capture,
                                                                std::uint32_t longest_side) {
  if (capture.width <= 0 || capture.height <= 0) return std::nullopt;
  const PictureSize size = screenshot_size(static_cast<std::uint32_t>(capture.width),
                                           static_cast<std::uint32_t>(capture.height), longest_side);
  if (size.width > kJpegMaxSide || size.height > kJpegMaxSide) return std::nullopt;
  // Empty when the capture's buffer does not hold the pixels its size claims.
  const auto bgr = shrink_capture(capture, size);
  if (bgr.empty()) return std::nullopt;
  auto jpeg = encode_jpeg_bgr(bgr, size.width, size.height);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

}  // namespace sorvel

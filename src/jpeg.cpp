// The baseline JPEG encoder behind every screen picture.
//
// Shape of the work: the picture is taken 16 rows at a time (one row of
// minimum coded units). Those rows are turned into level-shifted Y, Cb and Cr
// planes in float, the chroma averaged over 2 × 2 pixels, with the last column
// and row repeated to fill the padding. Each 8 × 8 block then goes through the
// float AAN forward DCT, is quantised with reciprocals that also undo the
// DCT's scaling, and, once the whole row of blocks is done, is Huffman coded
// through a 64-bit bit buffer. The conversion and the DCT work on four values
// at a time. Everything is allocated once per picture; nothing per block.
#include "jpeg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <numbers>
#include <utility>

#include "bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace sorvel {
namespace {

// The example tables of the JPEG standard (Annex K.1), natural order.
constexpr std::array<std::uint8_t, 64> kStdLumaQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};  //
constexpr std::array<std::uint8_t, 64> kStdChromaQuant = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,   //
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,   //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,   //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};  //

// libjpeg's scaling: quality q below 50 scales by 50 / q, above by
// (100 - q) / 50, each entry rounded and kept within 1 to 255.
constexpr std::array<std::uint8_t, 64> scaled_table(const std::array<std::uint8_t, 64>& base, int quality) {
  quality = std::clamp(quality, 1, 100);
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<std::uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i)
    t[i] = static_cast<std::uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  return t;
}

// The DCT of level-shifted samples (none larger than 128) gives no
// coefficient larger than 1024, so with no table entry below 2 every
// quantised AC coefficient fits the 10 bits the AC tables code and every DC
// difference the 11 bits of the DC tables: nothing needs clamping.
constexpr bool smallest_entry_at_least_two(const std::array<std::uint8_t, 64>& t) {
  for (auto v : t)
    if (v < 2) return false;
  return true;
}
static_assert(smallest_entry_at_least_two(scaled_table(kStdLumaQuant, kJpegQuality)));
static_assert(smallest_entry_at_least_two(scaled_table(kStdChromaQuant, kJpegQuality)));
static_assert(smallest_entry_at_least_two(scaled_table(kStdLumaQuant, kJpegMaxQuality)));
static_assert(smallest_entry_at_least_two(scaled_table(kStdLumaQuant, 1)));

// Natural index of each zigzag position.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard Huffman tables (Annex K.3): code counts for lengths 1 to 16,
// then the symbols in code order.
constexpr std::array<std::uint8_t, 16> kDcLumaBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcLumaVals = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kDcChromaBits = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcChromaVals = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kAcLumaBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<std::uint8_t, 162> kAcLumaVals = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::array<std::uint8_t, 16> kAcChromaBits = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<std::uint8_t, 162> kAcChromaVals = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

template <std::size_t N>
constexpr int count_codes(const std::array<std::uint8_t, N>& bits) {
  int n = 0;
  for (auto b : bits) n += b;
  return n;
}
static_assert(count_codes(kDcLumaBits) == std::ssize(kDcLumaVals));
static_assert(count_codes(kDcChromaBits) == std::ssize(kDcChromaVals));
static_assert(count_codes(kAcLumaBits) == std::ssize(kAcLumaVals));
static_assert(count_codes(kAcChromaBits) == std::ssize(kAcChromaVals));

// Code and code length of every symbol, derived as the standard's Annex C does.
struct HuffCodes {
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> size{};
};

template <std::size_t N>
constexpr HuffCodes make_codes(const std::array<std::uint8_t, 16>& bits,
                               const std::array<std::uint8_t, N>& vals) {
  HuffCodes t;
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len - 1]; ++i, ++k, ++code) {
      t.code[vals[k]] = static_cast<std::uint16_t>(code);
      t.size[vals[k]] = static_cast<std::uint8_t>(len);
    }
    code <<= 1;
  }
  return t;
}

constexpr HuffCodes kDcLuma = make_codes(kDcLumaBits, kDcLumaVals);
constexpr HuffCodes kDcChroma = make_codes(kDcChromaBits, kDcChromaVals);
constexpr HuffCodes kAcLuma = make_codes(kAcLumaBits, kAcLumaVals);
constexpr HuffCodes kAcChroma = make_codes(kAcChromaBits, kAcChromaVals);

// The DCT below leaves its coefficients transposed (see fdct_quantise), so
// the zigzag walk reads them through this map.
constexpr std::array<std::uint8_t, 64> kZigzagTransposed = [] {
  std::array<std::uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>((kZigzag[i] % 8) * 8 + kZigzag[i] / 8);
  return t;
}();

// Most bytes one MCU can add before stuffing: 6 blocks of at most 64 codes of
// 27 bits.
constexpr std::size_t kMcuMaxBytes = 6 * 64 * 4;

// Four floats, or four 32-bit integers, handled at once: SSE2 registers where
// the compiler targets them (always on x86-64), plain arrays elsewhere. The
// arithmetic is the same single-precision arithmetic either way, lane by
// lane, so the pictures' bytes do not depend on which is used.
#if defined(__SSE2__)
struct F4 {
  __m128 v;
};
struct I4 {
  __m128i v;
};
inline F4 operator+(F4 a, F4 b) {
  return {_mm_add_ps(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
  return {_mm_sub_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
  return {_mm_mul_ps(a.v, b.v)};
}
inline F4 splat(float f) {
  return {_mm_set1_ps(f)};
}
inline F4 load4(const float* p) {
  return {_mm_loadu_ps(p)};
}
inline void store4(float* p, F4 a) {
  _mm_storeu_ps(p, a.v);
}
inline I4 operator+(I4 a, I4 b) {
  return {_mm_add_epi32(a.v, b.v)};
}
inline F4 to_float(I4 a) {
  return {_mm_cvtepi32_ps(a.v)};
}

// Lanes 0 + 1 and 2 + 3 of `lo`, then the same of `hi`.
inline I4 pair_sums(I4 lo, I4 hi) {
  const __m128 l = _mm_castsi128_ps(lo.v), h = _mm_castsi128_ps(hi.v);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
  return {_mm_add_epi32(even, odd)};
}

inline void transpose4(F4& a, F4& b, F4& c, F4& d) {
  _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}
#else
struct F4 {
  float v[4];
};
struct I4 {
  std::int32_t v[4];
};
template <class V, class Op>
inline V lanes(V a, V b, Op op) {
  V r;
  for (int k = 0; k < 4; ++k) r.v[k] = op(a.v[k], b.v[k]);
  return r;
}
inline F4 operator+(F4 a, F4 b) {
  return lanes(a, b, [](float x, float y) { return x + y; });
}
inline F4 operator-(F4 a, F4 b) {
  return lanes(a, b, [](float x, float y) { return x - y; });
}
inline F4 operator*(F4 a, F4 b) {
  return lanes(a, b, [](float x, float y) { return x * y; });
}
inline F4 splat(float f) {
  return {{f, f, f, f}};
}
inline F4 load4(const float* p) {
  return {{p[0], p[1], p[2], p[3]}};
}
inline void store4(float* p, F4 a) {
  std::memcpy(p, a.v, sizeof a.v);
}
inline I4 operator+(I4 a, I4 b) {
  return lanes(a, b, [](std::int32_t x, std::int32_t y) { return x + y; });
}
inline F4 to_float(I4 a) {
  F4 r;
  for (int k = 0; k < 4; ++k) r.v[k] = static_cast<float>(a.v[k]);
  return r;
}
inline I4 pair_sums(I4 lo, I4 hi) {
  return {{lo.v[0] + lo.v[1], lo.v[2] + lo.v[3], hi.v[0] + hi.v[1], hi.v[2] + hi.v[3]}};
}
inline void transpose4(F4& a, F4& b, F4& c, F4& d) {
  F4* rows[] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) std::swap(rows[i]->v[j], rows[j]->v[i]);
}
#endif

// One 8-point AAN forward DCT down four columns at once: d[k] holds row k of
// those columns, and row k of the result takes its place.
inline void fdct_columns(F4* d) {
  const F4 k0_707 = splat(0.707106781f);
  const F4 k0_382 = splat(0.382683433f);
  const F4 k0_541 = splat(0.541196100f);
  const F4 k1_306 = splat(1.306562965f);
  const F4 t0 = d[0] + d[7], t7 = d[0] - d[7], t1 = d[1] + d[6], t6 = d[1] - d[6];
  const F4 t2 = d[2] + d[5], t5 = d[2] - d[5], t3 = d[3] + d[4], t4 = d[3] - d[4];

  const F4 e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
  d[0] = e10 + e11;
  d[4] = e10 - e11;
  const F4 z1 = (e12 + e13) * k0_707;
  d[2] = e13 + z1;
  d[6] = e13 - z1;

  const F4 o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const F4 z5 = (o10 - o12) * k0_382;
  const F4 z2 = k0_541 * o10 + z5;
  const F4 z4 = k1_306 * o12 + z5;
  const F4 z3 = o11 * k0_707;
  const F4 z11 = t7 + z3, z13 = t7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// For each byte k of a 64-bit mask over the DCT's output positions and each
// value of that byte, the same bits moved to their zigzag positions: eight
// look-ups reorder a whole block's mask.
constexpr auto kMaskToZigzag = [] {
  std::array<std::uint8_t, 64> zigzag_of{};
  for (int i = 0; i < 64; ++i) zigzag_of[kZigzagTransposed[i]] = static_cast<std::uint8_t>(i);
  std::array<std::array<std::uint64_t, 256>, 8> t{};
  for (int k = 0; k < 8; ++k)
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j)
        if (b & (1 << j)) t[k][b] |= std::uint64_t{1} << zigzag_of[8 * k + j];
  return t;
}();

// Two rows of quantised coefficients (row r of the DCT's output in lo[r] and
// hi[r], its left and right halves) as 16-bit integers at `out`, and a bit
// for each that is not zero, the first row's in the low byte. Adding a bias
// keeps the value positive, so truncation rounds to nearest.
inline std::uint32_t quantise_rows(const F4* lo, const F4* hi, const float* recip, std::int16_t* out) {
  const F4 bias = splat(16384.5f);
  F4 v[4];
  for (int r = 0; r < 2; ++r) {
    v[2 * r] = lo[r] * load4(recip + 8 * r) + bias;
    v[2 * r + 1] = hi[r] * load4(recip + 8 * r + 4) + bias;
  }
#if defined(__SSE2__)
  // The biased values (below 2¹⁵) are packed to 16 bits before the bias is
  // taken off: one subtraction for eight values.
  const __m128i shift = _mm_set1_epi16(16384);
  const __m128i q0 =
      _mm_sub_epi16(_mm_packs_epi32(_mm_cvttps_epi32(v[0].v), _mm_cvttps_epi32(v[1].v)), shift);
  const __m128i q1 =
      _mm_sub_epi16(_mm_packs_epi32(_mm_cvttps_epi32(v[2].v), _mm_cvttps_epi32(v[3].v)), shift);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), q0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), q1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(q0, zero), _mm_cmpeq_epi16(q1, zero));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(zeros)) & 0xFFFF;
#else
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) {
    const float f = v[k / 4].v[k % 4];
    out[k] = static_cast<std::int16_t>(static_cast<std::int32_t>(f) - 16384);
    if (out[k] != 0) bits |= 1u << k;
  }
  return bits;
#endif
}

// Forward DCT of the 8 × 8 block at `in`, quantised. Two column passes with a
// transpose between them give the transposed coefficients
// (C·Xᵀ·Cᵀ = (C·X·Cᵀ)ᵀ), which saves a second transpose; `recip_t` and the
// zigzag maps are laid out to match. Gives the zigzag positions of the
// nonzero coefficients as bits; the Huffman coder reads only those. The
// quantised coefficients fit 16 bits (see smallest_entry_at_least_two).
inline std::uint64_t fdct_quantise(const float* in, std::size_t stride, const float* recip_t,
                                   std::int16_t* out) {
  // The loops are unrolled by hand (by pragma) so that the block stays in
  // registers at -O2 too, where the compiler would otherwise keep it in memory.
  F4 left[8], right[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    left[r] = load4(in + r * stride);
    right[r] = load4(in + r * stride + 4);
  }
  fdct_columns(left);
  fdct_columns(right);
  // The 8 × 8 transpose as four 4 × 4 ones, the two off the diagonal
  // trading places.
  transpose4(left[0], left[1], left[2], left[3]);
  transpose4(right[4], right[5], right[6], right[7]);
  transpose4(right[0], right[1], right[2], right[3]);
  transpose4(left[4], left[5], left[6], left[7]);
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) std::swap(right[r], left[r + 4]);
  fdct_columns(left);
  fdct_columns(right);
  std::uint64_t mask = 0;
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2) {
    const std::uint32_t bits = quantise_rows(left + r, right + r, recip_t + 8 * r, out + 8 * r);
    mask |= kMaskToZigzag[r][bits & 0xFF] | kMaskToZigzag[r + 1][bits >> 8];
  }
  return mask;
}

// Where entropy-coded bits go, before byte stuffing (append_stuffed adds it).
// The bits wait in a 64-bit word, and after each code the whole bytes among
// them are stored as one 8-byte write and dropped: no branch on how
// full the word is, which the varying code lengths make unpredictable. The
// coder keeps one of these in local variables while it codes a row of MCUs:
// through a pointer, every byte stored would make the compiler load the
// word again.
struct BitCursor {
  std::uint8_t* at = nullptr;  // the next byte; 8 may be stored from here
  std::uint64_t acc = 0;
  int used = 0;  // bits waiting in `acc`, below 8 between codes
};

// `size` (1 to 32) low bits of `bits`, most significant first; nothing above
// them may be set. The waiting bits are the low `used` bits of the word;
// what lies above them is shifted out before it is stored.
inline void put_bits(BitCursor& c, std::uint32_t bits, int size) {
  c.acc = (c.acc << size) | bits;
  c.used += size;  // at most 39: it was below 8
  const std::uint64_t top = c.acc << (64 - c.used);
  const std::uint64_t big = std::endian::native == std::endian::little ? std::byteswap(top) : top;
  std::memcpy(c.at, &big, 8);
  c.at += static_cast<unsigned>(c.used) / 8;
  c.used &= 7;
}

// The first 0xFF byte in [p, end), or end. Sixteen bytes a step where SSE2
// is there; some C libraries' memchr takes a byte a step.
inline const std::uint8_t* find_ff(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; end - p >= 16; p += 16) {
    const int hits =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ff));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
  }
#endif
  while (p < end && *p != 0xFF) ++p;
  return p;
}

// Appends entropy-coded bytes with a zero after each 0xFF, so that none of
// them reads as a marker.
void append_stuffed(std::vector<std::uint8_t>& out, const std::uint8_t* p, const std::uint8_t* end) {
  out.reserve(out.size() + static_cast<std::size_t>(end - p) * 65 / 64 + 16);
  while (p < end) {
    const std::uint8_t* ff = find_ff(p, end);
    if (ff == end) {
      out.insert(out.end(), p, end);
      return;
    }
    out.insert(out.end(), p, ff + 1);
    out.push_back(0x00);
    p = ff + 1;
  }
}

// The size category of every magnitude a coefficient or DC difference can
// have: with no table entry below 2 (smallest_entry_at_least_two) none
// reaches 2048. A look-up, where counting leading zeros needs a branch for
// zero on plain x86-64.
constexpr auto kBitWidth = [] {
  std::array<std::uint8_t, 2048> t{};
  for (std::uint32_t m = 1; m < t.size(); ++m) t[m] = static_cast<std::uint8_t>(std::bit_width(m));
  return t;
}();

// A coefficient's size category and its value bits (negative values as their
// one's complement), as the standard codes them after a Huffman symbol.
inline void put_coded(BitCursor& c, const HuffCodes& table, int run_high, int v) {
  const std::uint32_t magnitude = static_cast<std::uint32_t>(v < 0 ? -v : v);
  const int nbits = kBitWidth[magnitude & 2047];
  const std::uint32_t value = static_cast<std::uint32_t>(v + (v >> 31)) & ((1u << nbits) - 1);
  const int symbol = run_high | nbits;
  put_bits(c, (static_cast<std::uint32_t>(table.code[symbol]) << nbits) | value, table.size[symbol] + nbits);
}

// The AC codes of the coefficients from -32 to 31 (nearly all of them) after
// each run of zeros, with their value bits: (bits << 5) | length at
// 64 · run + 32 + v. One look-up instead of a size category, value bits and
// two table reads.
struct SmallAcCodes {
  std::array<std::uint32_t, 16 * 64> entry{};
};

constexpr SmallAcCodes make_small_ac(const HuffCodes& ac) {
  SmallAcCodes t;
  for (int run = 0; run < 16; ++run)
    for (int v = -32; v < 32; ++v) {
      if (v == 0) continue;
      const std::uint32_t magnitude = static_cast<std::uint32_t>(v < 0 ? -v : v);
      const int nbits = std::bit_width(magnitude);
      const std::uint32_t value = static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << nbits) - 1);
      const int symbol = run << 4 | nbits;
      const std::uint32_t bits = (static_cast<std::uint32_t>(ac.code[symbol]) << nbits) | value;
      t.entry[static_cast<std::size_t>(64 * run + 32 + v)] =
          bits << 5 | static_cast<std::uint32_t>(ac.size[symbol] + nbits);
    }
  return t;
}

constexpr SmallAcCodes kSmallAcLuma = make_small_ac(kAcLuma);
constexpr SmallAcCodes kSmallAcChroma = make_small_ac(kAcChroma);

// One block's DC difference and AC run lengths, from its coefficients (laid
// out as the DCT leaves them) and the zigzag bits of the nonzero ones.
inline void encode_block(BitCursor& c, const std::int16_t* coef_t, std::uint64_t nonzero, int& last_dc,
                         const HuffCodes& dc, const HuffCodes& ac, const SmallAcCodes& small) {
  put_coded(c, dc, 0, coef_t[0] - last_dc);
  last_dc = coef_t[0];
  nonzero &= ~std::uint64_t{1};
  int last = 0;
  while (nonzero != 0) {
    const int i = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    int run = i - last - 1;
    if (run >= 16) [[unlikely]] {
      do {
        put_bits(c, ac.code[0xF0], ac.size[0xF0]);
        run -= 16;
      } while (run >= 16);
    }
    const int v = coef_t[kZigzagTransposed[i]];
    if (static_cast<unsigned>(v + 32) < 64) [[likely]] {
      const std::uint32_t e = small.entry[static_cast<std::size_t>(64 * run + 32 + v)];
      put_bits(c, e >> 5, static_cast<int>(e & 31));
    } else {
      put_coded(c, ac, run << 4, v);
    }
    last = i;
  }
  if (last != 63) put_bits(c, ac.code[0x00], ac.size[0x00]);
}

// What the coder carries from one row of MCUs to the next.
struct ScanState {
  std::uint64_t acc = 0;
  int used = 0;
  int last_dc[3] = {0, 0, 0};  // Y, Cb, Cr
};

// Huffman codes `mcus` MCUs of quantised blocks (six each: four Y, Cb, Cr)
// from `at` on, which has room for kMcuMaxBytes an MCU and 8 more. Gives the
// end of what it stored.
std::uint8_t* encode_mcus(std::uint8_t* at, ScanState& state, const std::int16_t* coefs,
                          const std::uint64_t* nonzero, std::uint32_t mcus) {
  BitCursor c{at, state.acc, state.used};
  int last_dc[3] = {state.last_dc[0], state.last_dc[1], state.last_dc[2]};
  for (std::uint32_t b = 0; b < 6 * mcus; ++b) {
    const int k = static_cast<int>(b % 6);
    const int component = k < 4 ? 0 : k - 3;
    encode_block(c, coefs + 64 * std::size_t{b}, nonzero[b], last_dc[component],
                 component == 0 ? kDcLuma : kDcChroma, component == 0 ? kAcLuma : kAcChroma,
                 component == 0 ? kSmallAcLuma : kSmallAcChroma);
  }
  state.acc = c.acc;
  state.used = c.used;
  for (int i = 0; i < 3; ++i) state.last_dc[i] = last_dc[i];
  return c.at;
}

// Y, Cb and Cr of one row of MCUs (16 picture rows), level-shifted, with the
// chroma averaged over each 2 × 2 square. Columns and rows past the picture
// repeat its last column and row, which keeps the padding out of sight.
struct Planes {
  std::uint32_t width = 0;  // padded to a multiple of 16
  std::vector<float> y;     // 16 rows of `width`
  std::vector<float> cb;    // 8 rows of `width` / 2
  std::vector<float> cr;
};

// Y from each channel's share, the level shift taken with the blue one;
// chroma from the integer sums of each 2 × 2 square, with the quarter of the
// average folded into its factors.
constexpr float kYr = 0.299f, kYg = 0.587f, kYb = 0.114f;
constexpr float kCbR = -0.168735892f / 4, kCbG = -0.331264108f / 4, kCbB = 0.5f / 4;
constexpr float kCrR = 0.5f / 4, kCrG = -0.418687589f / 4, kCrB = -0.081312411f / 4;

// Blue, green and red of four pixels, one pixel a lane.
struct Pixels4 {
  I4 b, g, r;
};

// Reads 16 bytes at `p`: four pixels and the first bytes of the next.
inline Pixels4 load_pixels4(const std::uint8_t* p) {
#if defined(__SSE2__)
  // Each pixel's four bytes (the fourth the next pixel's) loaded into its own
  // lane: four loads cost less than moving the pixels of one load apart.
  auto pixel = [p](int k) {
    std::int32_t w;
    std::memcpy(&w, p + 3 * k, 4);
    return _mm_cvtsi32_si128(w);
  };
  const __m128i x =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(pixel(0), pixel(1)), _mm_unpacklo_epi32(pixel(2), pixel(3)));
  const __m128i low = _mm_set1_epi32(0xFF);
  return {{_mm_and_si128(x, low)},
          {_mm_and_si128(_mm_srli_epi32(x, 8), low)},
          {_mm_and_si128(_mm_srli_epi32(x, 16), low)}};
#else
  Pixels4 px;
  for (int k = 0; k < 4; ++k) {
    px.b.v[k] = p[3 * k];
    px.g.v[k] = p[3 * k + 1];
    px.r.v[k] = p[3 * k + 2];
  }
  return px;
#endif
}

inline F4 luma4(const Pixels4& px) {
  return (to_float(px.r) * splat(kYr) + to_float(px.g) * splat(kYg)) +
         (to_float(px.b) * splat(kYb) - splat(128.0f));
}

// Columns (multiples of 8) before this one have all the bytes two loads of
// 16 at column x and x + 4 read (3·x + 28 of them) inside a row of `width`
// pixels; from there on a row is read through an EdgeCopy.
inline std::uint32_t inside_columns(std::uint32_t width) {
  return width < 10 ? 0 : (width - 10) / 8 * 8 + 8;
}

// The 8 pixels of a row from column x on, past the row's end repeating its
// last pixel, with room after them for what the loads read past them.
class EdgeCopy {
 public:
  const std::uint8_t* eight(const std::uint8_t* row, std::uint32_t width, std::uint32_t x) {
    for (std::uint32_t k = 0; k < 8; ++k)
      std::memcpy(bytes_ + 3 * k, row + 3 * std::size_t{std::min(x + k, width - 1)}, 3);
    return bytes_;
  }

 private:
  std::uint8_t bytes_[32] = {};
};

// The 16 rows of Y and 8 of Cb and Cr from picture row `top` on, two picture
// rows at a time: the pixels' channels, once in lanes, give both rows' Y and
// the sums of each 2 × 2 square that become its chroma.
void convert_rows(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                  Planes& p) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const std::uint32_t padded = p.width;
  const std::uint32_t inside = std::min(inside_columns(width), padded);
  EdgeCopy upper, lower;
  for (std::uint32_t pair = 0; pair < 8; ++pair) {
    const std::uint8_t* a = bgr + std::min(top + 2 * pair, height - 1) * row_bytes;
    const std::uint8_t* b = bgr + std::min(top + 2 * pair + 1, height - 1) * row_bytes;
    float* ya = p.y.data() + 2 * pair * static_cast<std::size_t>(padded);
    float* yb = ya + padded;
    float* cb = p.cb.data() + pair * static_cast<std::size_t>(padded / 2);
    float* cr = p.cr.data() + pair * static_cast<std::size_t>(padded / 2);
    auto eight = [ya, yb, cb, cr](std::uint32_t x, const std::uint8_t* pa, const std::uint8_t* pb) {
      const Pixels4 a0 = load_pixels4(pa), a1 = load_pixels4(pa + 12);
      const Pixels4 b0 = load_pixels4(pb), b1 = load_pixels4(pb + 12);
      store4(ya + x, luma4(a0));
      store4(ya + x + 4, luma4(a1));
      store4(yb + x, luma4(b0));
      store4(yb + x + 4, luma4(b1));
      const F4 bs = to_float(pair_sums(a0.b + b0.b, a1.b + b1.b));
      const F4 gs = to_float(pair_sums(a0.g + b0.g, a1.g + b1.g));
      const F4 rs = to_float(pair_sums(a0.r + b0.r, a1.r + b1.r));
      store4(cb + x / 2, splat(kCbR) * rs + splat(kCbG) * gs + splat(kCbB) * bs);
      store4(cr + x / 2, splat(kCrR) * rs + splat(kCrG) * gs + splat(kCrB) * bs);
    };
    for (std::uint32_t x = 0; x < inside; x += 8) eight(x, a + 3 * std::size_t{x}, b + 3 * std::size_t{x});
    for (std::uint32_t x = inside; x < padded; x += 8)
      eight(x, upper.eight(a, width, x), lower.eight(b, width, x));
  }
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_marker(std::vector<std::uint8_t>& out, std::uint8_t marker, std::uint32_t length) {
  out.push_back(0xFF);
  out.push_back(marker);
  put_u16(out, length);
}

template <std::size_t N>
void put_huffman_table(std::vector<std::uint8_t>& out, std::uint8_t class_and_id,
                       const std::array<std::uint8_t, 16>& bits, const std::array<std::uint8_t, N>& vals) {
  out.push_back(class_and_id);
  out.insert(out.end(), bits.begin(), bits.end());
  out.insert(out.end(), vals.begin(), vals.end());
}

void write_headers(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                   const std::array<std::uint8_t, 64>& luma_q, const std::array<std::uint8_t, 64>& chroma_q) {
  out.push_back(0xFF);
  out.push_back(0xD8);  // SOI

  // JFIF 1.01, no units, 1:1 pixel density, no thumbnail.
  put_marker(out, 0xE0, 16);
  for (std::uint8_t b : {'J', 'F', 'I', 'F', '\0'}) out.push_back(b);
  for (std::uint8_t b : {1, 1, 0, 0, 1, 0, 1, 0, 0}) out.push_back(b);

  // Both tables in one segment, 8-bit entries in zigzag order.
  put_marker(out, 0xDB, 2 + 2 * 65);
  out.push_back(0x00);
  for (int i = 0; i < 64; ++i) out.push_back(luma_q[kZigzag[i]]);
  out.push_back(0x01);
  for (int i = 0; i < 64; ++i) out.push_back(chroma_q[kZigzag[i]]);

  // Baseline frame: Y sampled 2 × 2 with table 0; Cb and Cr 1 × 1 with table 1.
  put_marker(out, 0xC0, 17);
  out.push_back(8);
  put_u16(out, height);
  put_u16(out, width);
  out.push_back(3);
  for (std::uint8_t b : {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}) out.push_back(b);

  put_marker(out, 0xC4, 2 + 4 * 17 + 2 * 12 + 2 * 162);
  put_huffman_table(out, 0x00, kDcLumaBits, kDcLumaVals);
  put_huffman_table(out, 0x10, kAcLumaBits, kAcLumaVals);
  put_huffman_table(out, 0x01, kDcChromaBits, kDcChromaVals);
  put_huffman_table(out, 0x11, kAcChromaBits, kAcChromaVals);

  // One interleaved scan of all three components over every coefficient.
  put_marker(out, 0xDA, 12);
  out.push_back(3);
  for (std::uint8_t b : {1, 0x00, 2, 0x11, 3, 0x11}) out.push_back(b);
  for (std::uint8_t b : {0, 63, 0}) out.push_back(b);
}

// Reciprocals that quantise the AAN DCT's output, laid out transposed as the
// DCT leaves it: they divide by the table entry and undo the DCT's scale of
// 8 · s(u) · s(v).
std::array<float, 64> reciprocals_transposed(const std::array<std::uint8_t, 64>& q) {
  std::array<double, 8> scale{};
  scale[0] = 1.0;
  for (int k = 1; k < 8; ++k) scale[k] = std::cos(k * std::numbers::pi / 16) * std::numbers::sqrt2;
  std::array<float, 64> r{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      r[u * 8 + v] = static_cast<float>(1.0 / (q[v * 8 + u] * scale[u] * scale[v] * 8.0));
  return r;
}

// Adds the time since the last lap to one of the stages, when asked to time.
class StageClock {
 public:
  explicit StageClock(JpegStageTimes* times) : times_(times) {
    if (times_) last_ = std::chrono::steady_clock::now();
  }
  void lap(double JpegStageTimes::*stage) {
    if (!times_) return;
    const auto now = std::chrono::steady_clock::now();
    times_->*stage += std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
  }

 private:
  JpegStageTimes* times_;
  std::chrono::steady_clock::time_point last_;
};

// The coding of a run of MCU rows: its own planes, blocks and entropy-coded
// bytes, so that bands of rows can be coded side by side.
struct Band {
  Planes planes;
  std::vector<std::int16_t> coefs;     // one row of MCUs, six blocks an MCU
  std::vector<std::uint64_t> nonzero;  // the zigzag bits of each block's nonzero coefficients
  std::vector<std::uint8_t> scan;      // the entropy-coded bytes before stuffing
  std::size_t scan_end = 0;
  ScanState state;
  // The band's first MCU, kept aside uncoded when the picture is coded in
  // bands: its DC differences need the band before's last DC values, known
  // only once that band is done.
  std::array<std::int16_t, 6 * 64> first_coefs{};
  std::array<std::uint64_t, 6> first_nonzero{};
};

struct Tables {
  std::array<float, 64> luma_r, chroma_r;
};

// Codes MCU rows [first_row, end_row) into `band.scan`. With `defer_first`,
// the band's first MCU is kept in `first_coefs` and the band's DC
// predictions start from its blocks.
void code_rows(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, std::uint32_t first_row,
               std::uint32_t end_row, const Tables& t, Band& band, bool defer_first, StageClock& clock) {
  Planes& planes = band.planes;
  planes.width = (width + 15) / 16 * 16;
  planes.y.resize(16 * static_cast<std::size_t>(planes.width));
  planes.cb.resize(8 * static_cast<std::size_t>(planes.width / 2));
  planes.cr.resize(planes.cb.size());
  const std::size_t y_stride = planes.width;
  const std::size_t c_stride = planes.width / 2;
  const std::uint32_t mcu_cols = planes.width / 16;
  band.coefs.resize(std::size_t{mcu_cols} * 6 * 64);
  band.nonzero.resize(std::size_t{mcu_cols} * 6);
  // Screen pictures come out at about a bit a pixel or less; the buffer
  // grows when a picture needs more.
  band.scan.resize(static_cast<std::size_t>(width) * 16 * (end_row - first_row) / 6 + 4096);
  for (std::uint32_t row = first_row; row < end_row; ++row) {
    convert_rows(bgr, width, height, 16 * row, planes);
    clock.lap(&JpegStageTimes::colour);
    for (std::uint32_t m = 0; m < mcu_cols; ++m) {
      std::int16_t* c = band.coefs.data() + std::size_t{m} * 6 * 64;
      std::uint64_t* nz = band.nonzero.data() + std::size_t{m} * 6;
      const float* y = planes.y.data() + 16 * static_cast<std::size_t>(m);
      nz[0] = fdct_quantise(y, y_stride, t.luma_r.data(), c);
      nz[1] = fdct_quantise(y + 8, y_stride, t.luma_r.data(), c + 64);
      nz[2] = fdct_quantise(y + 8 * y_stride, y_stride, t.luma_r.data(), c + 128);
      nz[3] = fdct_quantise(y + 8 * y_stride + 8, y_stride, t.luma_r.data(), c + 192);
      const std::size_t cx = 8 * static_cast<std::size_t>(m);
      nz[4] = fdct_quantise(planes.cb.data() + cx, c_stride, t.chroma_r.data(), c + 256);
      nz[5] = fdct_quantise(planes.cr.data() + cx, c_stride, t.chroma_r.data(), c + 320);
    }
    clock.lap(&JpegStageTimes::dct);
    const std::int16_t* coefs = band.coefs.data();
    const std::uint64_t* nonzero = band.nonzero.data();
    std::uint32_t mcus = mcu_cols;
    if (defer_first && row == first_row) {
      std::copy_n(coefs, band.first_coefs.size(), band.first_coefs.begin());
      std::copy_n(nonzero, band.first_nonzero.size(), band.first_nonzero.begin());
      // The last Y block of the MCU and its Cb and Cr blocks.
      band.state.last_dc[0] = coefs[3 * 64];
      band.state.last_dc[1] = coefs[4 * 64];
      band.state.last_dc[2] = coefs[5 * 64];
      coefs += 6 * 64;
      nonzero += 6;
      --mcus;
    }
    const std::size_t room = std::size_t{mcus} * kMcuMaxBytes + 8;
    if (band.scan.size() - band.scan_end < room)
      band.scan.resize(std::max(band.scan.size() * 2, band.scan_end + room));
    band.scan_end = static_cast<std::size_t>(
        encode_mcus(band.scan.data() + band.scan_end, band.state, coefs, nonzero, mcus) - band.scan.data());
    clock.lap(&JpegStageTimes::huffman);
  }
}

// Adds the bits a band coded at `at`, after the bits waiting in `state`;
// there is room for them and 8 bytes more. Gives the end of what it stored.
std::uint8_t* append_bits(std::uint8_t* at, ScanState& state, const Band& band) {
  BitCursor c{at, state.acc, state.used};
  const std::uint8_t* p = band.scan.data();
  const std::uint8_t* end = p + band.scan_end;
  if (c.used == 0) {
    // On a byte boundary the bytes are the bits.
    std::memcpy(c.at, p, band.scan_end);
    c.at += band.scan_end;
  } else {
    for (; end - p >= 4; p += 4)
      put_bits(c, std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3],
               32);
    for (; p < end; ++p) put_bits(c, *p, 8);
  }
  if (band.state.used > 0)
    put_bits(c, static_cast<std::uint32_t>(band.state.acc & ((std::uint64_t{1} << band.state.used) - 1)),
             band.state.used);
  state.acc = c.acc;
  state.used = c.used;
  return c.at;
}

// The fewest MCU rows worth a band of their own: below that, waking a helper
// costs about what the band saves.
constexpr std::uint32_t kBandRowsMin = 8;

// The encoding itself, for pixels already checked. A row of MCUs goes through
// each stage whole before the next stage starts, which keeps each stage's
// loop tight and lets the stages be timed. A picture of enough rows is coded
// in bands side by side, except when timed (the stages are one thread's);
// the bands' bits joined make the same bytes one band would.
std::vector<std::uint8_t> encode(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                                 int quality, JpegStageTimes* times, std::size_t most_bands) {
  const auto luma_q = jpeg_quant_table(false, quality);
  const auto chroma_q = jpeg_quant_table(true, quality);
  const Tables tables{reciprocals_transposed(luma_q), reciprocals_transposed(chroma_q)};

  std::vector<std::uint8_t> out;
  write_headers(out, width, height, luma_q, chroma_q);

  const std::uint32_t mcu_rows = (height + 15) / 16;
  const std::size_t bands = times ? 1 : band_count(mcu_rows, kBandRowsMin, most_bands);
  StageClock clock(times);
  std::vector<std::uint8_t> joined;
  BitCursor last;
  if (bands == 1) {
    Band band;
    code_rows(bgr, width, height, 0, mcu_rows, tables, band, false, clock);
    joined = std::move(band.scan);
    if (joined.size() - band.scan_end < 9) joined.resize(band.scan_end + 9);
    last = BitCursor{joined.data() + band.scan_end, band.state.acc, band.state.used};
  } else {
    std::vector<Band> coded(bands);
    run_bands(bands, [&](std::size_t b) {
      const auto first = static_cast<std::uint32_t>(mcu_rows * b / bands);
      const auto end = static_cast<std::uint32_t>(mcu_rows * (b + 1) / bands);
      StageClock untimed(nullptr);
      code_rows(bgr, width, height, first, end, tables, coded[b], true, untimed);
    });
    std::size_t room = 9;
    for (const Band& band : coded) room += band.scan_end + kMcuMaxBytes + 8;
    joined.resize(room);
    std::uint8_t* at = joined.data();
    ScanState state;
    for (const Band& band : coded) {
      // Each band's first MCU, with the DC values the band before ended on.
      at = encode_mcus(at, state, band.first_coefs.data(), band.first_nonzero.data(), 1);
      at = append_bits(at, state, band);
      std::copy_n(band.state.last_dc, 3, state.last_dc);
    }
    last = BitCursor{at, state.acc, state.used};
  }
  // The last byte padded with 1 bits.
  if (last.used > 0) put_bits(last, (1u << (8 - last.used)) - 1, 8 - last.used);
  append_stuffed(out, joined.data(), last.at);
  clock.lap(&JpegStageTimes::huffman);
  out.push_back(0xFF);
  out.push_back(0xD9);  // EOI
  return out;
}

}  // namespace

std::array<std::uint8_t, 64> jpeg_quant_table(bool chroma, int quality) {
  return scaled_table(chroma ? kStdChromaQuant : kStdLumaQuant, quality);
}

Result<std::vector<std::uint8_t>> encode_jpeg_bgr(std::span<const std::uint8_t> bgr, std::uint32_t width,
                                                  std::uint32_t height, int quality) {
  return encode_jpeg_bgr_timed(bgr, width, height, quality, nullptr);
}

namespace {

Result<std::vector<std::uint8_t>> checked_encode(std::span<const std::uint8_t> bgr, std::uint32_t width,
                                                 std::uint32_t height, int quality, JpegStageTimes* times,
                                                 std::size_t bands) {
  if (width == 0 || height == 0) return fail("The picture is empty.");
  if (width > kJpegMaxSide || height > kJpegMaxSide) return fail("The picture is too large for a JPEG file.");
  if (bgr.size() != static_cast<std::uint64_t>(width) * height * 3)
    return fail("The picture's pixels do not match its size.");
  try {
    return encode(bgr.data(), width, height, std::clamp(quality, 1, kJpegMaxQuality), times, bands);
  } catch (const std::bad_alloc&) {
    return fail("There is not enough memory for the picture.");
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg_bgr_timed(std::span<const std::uint8_t> bgr,
                                                        std::uint32_t width, std::uint32_t height,
                                                        int quality, JpegStageTimes* times) {
  return checked_encode(bgr, width, height, quality, times, band_slots());
}

Result<std::vector<std::uint8_t>> encode_jpeg_bgr_in_bands(std::span<const std::uint8_t> bgr,
                                                           std::uint32_t width, std::uint32_t height,
                                                           int quality, std::size_t bands) {
  return checked_encode(bgr, width, height, quality, nullptr, bands);
}

}  // namespace sorvel

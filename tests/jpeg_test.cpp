// The screen-picture encoder, checked against libjpeg: libjpeg must read
// every picture cleanly, the colours and edges must survive, and the tables
// and segments must be exactly the standard ones at quality 85.
#include "jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if __has_include(<jpeglib.h>)
#include <jpeglib.h>

#include <csetjmp>
#define SORVEL_TEST_LIBJPEG 1
#endif

namespace sorvel {
namespace {

struct Bgr {
  std::uint8_t b, g, r;
};

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgr;
  Bgr at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &bgr[(std::size_t{y} * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

Picture make_picture(std::uint32_t w, std::uint32_t h,
                     const std::function<Bgr(std::uint32_t, std::uint32_t)>& f) {
  Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Bgr c = f(x, y);
      std::uint8_t* q = &p.bgr[(std::size_t{y} * w + x) * 3];
      q[0] = c.b;
      q[1] = c.g;
      q[2] = c.r;
    }
  return p;
}

Picture flat(std::uint32_t w, std::uint32_t h, Bgr c) {
  return make_picture(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

// A smooth picture: gentle ramps up and down in all three channels, the same
// slopes whatever the size.
Picture gradient(std::uint32_t w, std::uint32_t h) {
  auto ramp = [](std::uint32_t v) {
    return static_cast<std::uint8_t>(v % 510 < 255 ? v % 510 : 509 - v % 510);
  };
  return make_picture(w, h, [&ramp](std::uint32_t x, std::uint32_t y) {
    return Bgr{ramp(3 * x + 40), ramp(2 * y + 100), ramp(x + y + 200)};
  });
}

// Something like a screen: a light page with dark strokes, a coloured bar and
// a border, from a fixed pseudo-random sequence.
Picture screen_like(std::uint32_t w, std::uint32_t h) {
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  Picture p = flat(w, h, {245, 245, 245});
  auto set = [&p](std::uint32_t x, std::uint32_t y, Bgr c) {
    if (x >= p.width || y >= p.height) return;
    std::uint8_t* q = &p.bgr[(std::size_t{y} * p.width + x) * 3];
    q[0] = c.b;
    q[1] = c.g;
    q[2] = c.r;
  };
  for (std::uint32_t y = 0; y < 20 && y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) set(x, y, {184, 95, 0});
  for (std::uint32_t line = 30; line + 12 < h; line += 16)
    for (std::uint32_t x = 8; x + 8 < w; x += 7) {
      if (next() % 5 == 0) continue;
      const std::uint32_t sx = x + next() % 5;
      for (std::uint32_t y = line + next() % 4; y < line + 10; ++y) set(sx, y, {20, 20, 20});
      set(sx + 1, line + 9, {140, 140, 140});
    }
  for (std::uint32_t x = 0; x < w; ++x) set(x, h - 1, {90, 90, 90});
  return p;
}

// Pure red, green and blue in one-pixel diagonal stripes: every 2 × 2 square
// mixes all three, so chroma that is sampled instead of averaged is far off.
Picture stripes(std::uint32_t w, std::uint32_t h) {
  return make_picture(w, h, [](std::uint32_t x, std::uint32_t y) {
    const Bgr rgb[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    return rgb[(x + y) % 3];
  });
}

std::vector<std::uint8_t> encode(const Picture& p, int quality = kJpegQuality) {
  auto jpeg = encode_jpeg_bgr(p.bgr, p.width, p.height, quality);
  EXPECT_TRUE(jpeg.has_value()) << (jpeg ? "" : jpeg.error());
  return jpeg ? *jpeg : std::vector<std::uint8_t>{};
}

// --- The file's segments -------------------------------------------------------

struct Segment {
  std::uint8_t marker = 0;
  std::vector<std::uint8_t> payload;  // without the marker and the length
};

// The segments in file order. The entropy-coded data after SOS is checked on
// the way: the only 0xFF bytes in it must be stuffed (followed by 0x00), so it
// holds no restart or other markers.
std::vector<Segment> segments(const std::vector<std::uint8_t>& f) {
  std::vector<Segment> out;
  std::size_t i = 0;
  while (i + 1 < f.size()) {
    if (f[i] != 0xFF) {
      ADD_FAILURE() << "no marker at byte " << i;
      return out;
    }
    const std::uint8_t marker = f[i + 1];
    i += 2;
    if (marker == 0xD8 || marker == 0xD9) {
      out.push_back({marker, {}});
      continue;
    }
    if (i + 2 > f.size()) {
      ADD_FAILURE() << "cut segment";
      return out;
    }
    const std::size_t length = std::size_t{f[i]} << 8 | f[i + 1];
    if (length < 2 || i + length > f.size()) {
      ADD_FAILURE() << "bad segment length";
      return out;
    }
    out.push_back({marker, std::vector<std::uint8_t>(f.begin() + i + 2, f.begin() + i + length)});
    i += length;
    if (marker == 0xDA) {
      while (i + 1 < f.size() && !(f[i] == 0xFF && f[i + 1] != 0x00)) ++i;
      if (i + 1 < f.size() && f[i + 1] != 0xD9) ADD_FAILURE() << "a marker inside the scan data";
    }
  }
  if (i != f.size()) ADD_FAILURE() << "bytes after the last segment";
  return out;
}

std::vector<std::uint8_t> markers_of(const std::vector<Segment>& s) {
  std::vector<std::uint8_t> m;
  for (const auto& seg : s) m.push_back(seg.marker);
  return m;
}

const Segment* find_segment(const std::vector<Segment>& s, std::uint8_t marker) {
  for (const auto& seg : s)
    if (seg.marker == marker) return &seg;
  return nullptr;
}

// The tables of every DQT (or DHT) segment, each keyed by its first byte (the
// table's id, or class and id) with the bytes that follow it.
std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> tables(const std::vector<Segment>& s,
                                                                       std::uint8_t marker) {
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> out;
  for (const auto& seg : s) {
    if (seg.marker != marker) continue;
    std::size_t i = 0;
    while (i < seg.payload.size()) {
      const std::uint8_t id = seg.payload[i++];
      std::size_t n = 0;
      if (marker == 0xDB) {
        n = (id >> 4) == 0 ? 64 : 128;
      } else {
        n = 16;
        for (std::size_t k = 0; k < 16 && i + k < seg.payload.size(); ++k) n += seg.payload[i + k];
      }
      if (i + n > seg.payload.size()) {
        ADD_FAILURE() << "cut table";
        return out;
      }
      out.push_back({id, std::vector<std::uint8_t>(seg.payload.begin() + i, seg.payload.begin() + i + n)});
      i += n;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(JpegSegments, ExactlyTheBaselineJfifSequence) {
  const auto f = encode(gradient(33, 17));
  const auto s = segments(f);
  EXPECT_EQ(markers_of(s), (std::vector<std::uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9}));
  ASSERT_EQ(s.size(), 7u);
  // JFIF 1.01, no units, density 1 × 1, no thumbnail.
  EXPECT_EQ(s[1].payload, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  // 8 bits, 17 rows, 33 columns; Y 2 × 2 with table 0, Cb and Cr 1 × 1 with table 1.
  EXPECT_EQ(s[3].payload,
            (std::vector<std::uint8_t>{8, 0, 17, 0, 33, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // One scan: Y with DC/AC tables 0, Cb and Cr with 1; all 64 coefficients.
  EXPECT_EQ(s[5].payload, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  EXPECT_EQ(f.size() >= 2 ? f[f.size() - 2] : 0, 0xFF);
  EXPECT_EQ(f.back(), 0xD9);
}

TEST(JpegSegments, SizeFieldsAtTheLargestSide) {
  const auto f = encode(flat(65535, 1, {1, 2, 3}));
  const auto s = segments(f);
  const Segment* sof = find_segment(s, 0xC0);
  ASSERT_NE(sof, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(sof->payload.begin(), sof->payload.begin() + 5),
            (std::vector<std::uint8_t>{8, 0, 1, 0xFF, 0xFF}));
}

TEST(JpegTables, QualityEightyFiveScalesTheStandardTables) {
  // (base × 30 + 50) / 100, the libjpeg scaling at quality 85.
  const auto luma = jpeg_quant_table(false);
  const auto chroma = jpeg_quant_table(true);
  EXPECT_EQ(luma[0], 5);      // 16
  EXPECT_EQ(luma[2], 3);      // 10
  EXPECT_EQ(luma[7], 18);     // 61
  EXPECT_EQ(luma[37], 33);    // 109
  EXPECT_EQ(luma[63], 30);    // 99
  EXPECT_EQ(chroma[0], 5);    // 17
  EXPECT_EQ(chroma[9], 6);    // 21
  EXPECT_EQ(chroma[63], 30);  // 99
  // The scaling holds at its ends: quality 100 gives all ones, quality 1
  // the largest baseline entries.
  std::array<std::uint8_t, 64> ones{};
  ones.fill(1);
  EXPECT_EQ(jpeg_quant_table(false, 100), ones);
  EXPECT_EQ(jpeg_quant_table(true, 1)[63], 255);
}

TEST(JpegTables, DqtHoldsTheQualityTablesInZigzagOrder) {
  const auto s = segments(encode(gradient(16, 16)));
  const auto q = tables(s, 0xDB);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].first, 0x00);  // 8-bit table 0
  EXPECT_EQ(q[1].first, 0x01);  // 8-bit table 1
  const auto luma = jpeg_quant_table(false);
  // Zigzag order starts 0, 1, 8, 16, 9, 2 and ends 62, 63.
  EXPECT_EQ(q[0].second[0], luma[0]);
  EXPECT_EQ(q[0].second[1], luma[1]);
  EXPECT_EQ(q[0].second[2], luma[8]);
  EXPECT_EQ(q[0].second[3], luma[16]);
  EXPECT_EQ(q[0].second[4], luma[9]);
  EXPECT_EQ(q[0].second[5], luma[2]);
  EXPECT_EQ(q[0].second[63], luma[63]);
}

// --- The bytes themselves --------------------------------------------------------

// Every byte from a fixed sequence: no two neighbours alike, so the
// coefficients are large and the AC codes reach their longest.
Picture noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (auto& b : p.bgr) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return p;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(JpegBytes, EveryPictureKeepsItsBytes) {
  // A screen picture's bytes are the same on every machine and from one
  // version to the next; the encoder's fast paths (vector conversion and
  // DCT, table-driven Huffman codes, stuffing after the fact) must give
  // exactly what the plain float encoder gave. Sizes and hashes were taken
  // from that encoder: noise reaches the longest codes and most 0xFF bytes,
  // odd sizes the edge copies and padding, quality 1 and 92 the ends of the
  // tables.
  struct Case {
    const char* name;
    Picture picture;
    int quality;
    std::size_t size;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"noise 64x48", noise(64, 48, 1), 85, 2927, 0x8609a3f99805a1f7ull},
      {"noise 37x23 at 92", noise(37, 23, 2), 92, 1796, 0x1100500855f945b6ull},
      {"noise 1x1", noise(1, 1, 3), 85, 617, 0xcd0466c5ec639d38ull},
      {"noise 203x5 at 1", noise(203, 5, 4), 1, 805, 0xb6530d038091e228ull},
      {"flat grey 33x17", flat(33, 17, {128, 128, 128}), 85, 633, 0x9c7665fb8ca2e516ull},
      {"flat orange 16x16", flat(16, 16, {0, 140, 255}), 85, 618, 0x5a16e1a3c865fc2aull},
      {"gradient 333x111", gradient(333, 111), 85, 3443, 0x44204088ee662adcull},
      {"gradient 640x480 at 75", gradient(640, 480), 75, 18026, 0x899aefcb95b9cd23ull},
      {"gradient 17x65 at 90", gradient(17, 65), 90, 813, 0x4831e1f40b00e8c5ull},
      {"stripes 31x33", stripes(31, 33), 85, 1343, 0xa7735aeff31da49full},
      {"screen 401x251", screen_like(401, 251), 85, 30128, 0xd3510eaa7376ecc0ull},
      {"screen 784x441", screen_like(784, 441), 85, 100424, 0x3d882d609e0aab6bull},
      {"screen 1x100", screen_like(1, 100), 85, 727, 0x39ea4ff6c25c9d9dull},
      {"screen 100x1", screen_like(100, 1), 85, 638, 0xcf060b2443fc860full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = encode(c.picture, c.quality);
    EXPECT_EQ(f.size(), c.size);
    EXPECT_EQ(fnv1a(f), c.hash);
  }
}

TEST(JpegBytes, PicturesCodedInBandsHaveTheBytesOfOneBand) {
  // Each band's first MCU is coded last, with the DC values the band before
  // ended on, and the bands' bits are joined at any bit offset: noise gives
  // long codes and many 0xFF bytes at the joins, a picture one MCU wide a
  // band whose first row is only that MCU, a flat one bands of a few bits.
  struct Case {
    const char* name;
    Picture picture;
  };
  const Case cases[] = {
      {"noise 500x300", noise(500, 300, 11)},     {"noise 16x600", noise(16, 600, 12)},
      {"noise 7x257", noise(7, 257, 13)},         {"noise 129x513", noise(129, 513, 14)},
      {"noise 1000x129", noise(1000, 129, 15)},   {"flat 300x256", flat(300, 256, {10, 200, 90})},
      {"gradient 1568x882", gradient(1568, 882)}, {"screen 1024x576", screen_like(1024, 576)},
      {"stripes 255x383", stripes(255, 383)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = encode_jpeg_bgr_in_bands(c.picture.bgr, c.picture.width, c.picture.height, 85, 1);
    ASSERT_TRUE(one.has_value());
    for (std::size_t bands = 2; bands <= 4; ++bands) {
      SCOPED_TRACE(bands);
      const auto split =
          encode_jpeg_bgr_in_bands(c.picture.bgr, c.picture.width, c.picture.height, 85, bands);
      ASSERT_TRUE(split.has_value());
      EXPECT_TRUE(*split == *one);
    }
  }
}

#ifdef SORVEL_TEST_LIBJPEG

// --- libjpeg as the reference ---------------------------------------------------

struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void trap_error(j_common_ptr c) {
  auto* trap = reinterpret_cast<ErrorTrap*>(c->err);
  (*c->err->format_message)(c, trap->message);
  std::longjmp(trap->jump, 1);
}

struct Decoded {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, components = 0;
  long warnings = 0;
  std::vector<std::uint8_t> rgb;
  Bgr at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[2], p[1], p[0]};
  }
};

Decoded decode(const std::vector<std::uint8_t>& file) {
  Decoded d;
  jpeg_decompress_struct c{};
  ErrorTrap trap{};
  c.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_error;
  if (setjmp(trap.jump)) {
    d.ok = false;
    d.error = trap.message;
    jpeg_destroy_decompress(&c);
    return d;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  d.width = static_cast<int>(c.output_width);
  d.height = static_cast<int>(c.output_height);
  d.components = c.output_components;
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = d.rgb.data() + static_cast<std::size_t>(c.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  d.warnings = trap.mgr.num_warnings;
  jpeg_destroy_decompress(&c);
  d.ok = true;
  return d;
}

// libjpeg's own encoding, 4:2:0 (its default sampling).
std::vector<std::uint8_t> libjpeg_encode(const Picture& p, int quality = 85) {
  jpeg_compress_struct c{};
  ErrorTrap trap{};
  c.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not encode: " << trap.message;
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = p.width;
  c.image_height = p.height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(p.bgr.data()) + std::size_t{c.next_scanline} * p.width * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Decoded decode_cleanly(const std::vector<std::uint8_t>& file, const Picture& source) {
  Decoded d = decode(file);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.warnings, 0);
  EXPECT_EQ(d.width, static_cast<int>(source.width));
  EXPECT_EQ(d.height, static_cast<int>(source.height));
  EXPECT_EQ(d.components, 3);
  return d;
}

struct Error {
  double mean = 0;
  int max = 0;
};

Error error_between(const Decoded& d, const Picture& p) {
  Error e;
  if (!d.ok) return {1e9, 255};
  double total = 0;
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const Bgr a = p.at(x, y), b = d.at(static_cast<int>(x), static_cast<int>(y));
      for (int diff : {a.b - b.b, a.g - b.g, a.r - b.r}) {
        total += std::abs(diff);
        e.max = std::max(e.max, std::abs(diff));
      }
    }
  e.mean = total / (3.0 * p.width * p.height);
  return e;
}

TEST(JpegTables, SameTablesAsLibjpegAtQualityEightyFive) {
  const Picture p = gradient(24, 24);
  const auto ours = segments(encode(p));
  const auto theirs = segments(libjpeg_encode(p));
  EXPECT_EQ(tables(ours, 0xDB), tables(theirs, 0xDB));
  // libjpeg writes the standard Huffman tables unless told to optimise.
  EXPECT_EQ(tables(ours, 0xC4), tables(theirs, 0xC4));
  EXPECT_EQ(tables(ours, 0xC4).size(), 4u);
}

struct FlatCase {
  const char* name;
  Bgr colour;
};

TEST(JpegColours, FlatColoursKeepTheirChannels) {
  // Red and blue trade places when the channel order is wrong; the chroma
  // extremes also show a wrong conversion or subsampling.
  const FlatCase cases[] = {
      {"red", {0, 0, 255}}, {"green", {0, 255, 0}},    {"blue", {255, 0, 0}},     {"white", {255, 255, 255}},
      {"black", {0, 0, 0}}, {"grey", {128, 128, 128}}, {"orange", {0, 140, 255}}, {"teal", {128, 128, 0}},
  };
  for (const auto& c : cases) {
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{37u, 23u}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      const Picture p = flat(w, h, c.colour);
      const Decoded d = decode_cleanly(encode(p), p);
      EXPECT_LE(error_between(d, p).max, 3);
    }
  }
}

TEST(JpegColours, TwoColourSplitsKeepTheirEdges) {
  // Splits that do not fall on a block or chroma boundary, across and down,
  // so a wrong chroma sampling in either direction smears the edge.
  const Bgr red{0, 0, 255}, blue{255, 0, 0}, yellow{0, 255, 255}, purple{128, 0, 128};
  struct Split {
    bool across;
    std::uint32_t at;
    Bgr one, two;
  };
  for (const Split& s : {Split{true, 13, red, blue}, Split{true, 20, yellow, purple},
                         Split{false, 11, red, blue}, Split{false, 19, blue, yellow}}) {
    SCOPED_TRACE(std::string(s.across ? "across at " : "down at ") + std::to_string(s.at));
    const Picture p = make_picture(
        40, 32, [&s](std::uint32_t x, std::uint32_t y) { return (s.across ? x : y) < s.at ? s.one : s.two; });
    const Decoded d = decode_cleanly(encode(p), p);
    if (!d.ok) continue;
    for (std::uint32_t y = 0; y < p.height; ++y)
      for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::uint32_t pos = s.across ? x : y;
        // Two pixels from the edge the colour is the side's own.
        if (pos + 2 < s.at || pos >= s.at + 2) {
          const Bgr want = pos < s.at ? s.one : s.two, got = d.at(static_cast<int>(x), static_cast<int>(y));
          ASSERT_LE(std::abs(want.b - got.b), 40) << x << "," << y;
          ASSERT_LE(std::abs(want.g - got.g), 40) << x << "," << y;
          ASSERT_LE(std::abs(want.r - got.r), 40) << x << "," << y;
        }
      }
  }
}

TEST(JpegSizes, EverySizeDecodesToItsPixels) {
  // Sizes on and off the 16-pixel grid, thin strips and the smallest.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1},   {2, 2},   {3, 7},   {7, 3},   {8, 8},     {15, 15},   {16, 16},
      {17, 17}, {31, 33}, {1, 100}, {100, 1}, {333, 111}, {640, 480},
  };
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture p = gradient(w, h);
    const Decoded d = decode_cleanly(encode(p), p);
    const Error e = error_between(d, p);
    EXPECT_LE(e.mean, 2.5);
    EXPECT_LE(e.max, 40);
  }
}

TEST(JpegSizes, LongStripsDecode) {
  // libjpeg reads nothing wider or taller than 65500 pixels; the SOF test
  // above covers 65535.
  for (auto [w, h] : {std::pair{65500u, 2u}, std::pair{3u, 65500u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture p = gradient(w, h);
    const Decoded d = decode_cleanly(encode(p), p);
    EXPECT_LE(error_between(d, p).mean, 2.5);
  }
}

TEST(JpegQuality, AsGoodAndAsSmallAsLibjpeg) {
  // The same tables on the same pixels: the picture must come out as close
  // to the source as libjpeg's own, at about the same size. A wrong DCT
  // scale or rounding shows here first. The qualities are the screen
  // pictures' and those the picture actions write (shrink, PDF, convert).
  for (int quality : {85, 75, 90, 92}) {
    for (auto [w, h] : {std::pair{200u, 120u}, std::pair{333u, 187u}}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + ", " + std::to_string(w) + "x" + std::to_string(h));
      for (const Picture& p : {screen_like(w, h), gradient(w, h), stripes(w, h)}) {
        const auto ours = encode(p, quality);
        const auto theirs = libjpeg_encode(p, quality);
        EXPECT_EQ(tables(segments(ours), 0xDB), tables(segments(theirs), 0xDB));
        const Error a = error_between(decode_cleanly(ours, p), p);
        const Error b = error_between(decode_cleanly(theirs, p), p);
        EXPECT_LE(a.mean, b.mean * 1.1 + 0.2);
        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()),
                    theirs.size() * 0.1);
      }
    }
  }
}

TEST(JpegScreenshot, RedOnTheScreenStaysRed) {
  // The capture is blue, green, red, alpha: 0, 0, 255, 255 is red.
  ScreenCapture cap;
  cap.width = 1366;
  cap.height = 768;
  cap.pixels.resize(std::size_t{1366} * 768 * 4);
  for (std::size_t i = 0; i < cap.pixels.size(); i += 4) {
    cap.pixels[i] = 0;
    cap.pixels[i + 1] = 0;
    cap.pixels[i + 2] = 255;
    cap.pixels[i + 3] = 255;
  }
  const auto jpeg = encode_screenshot_jpeg(cap, 1024);
  ASSERT_TRUE(jpeg.has_value());
  const Decoded d = decode(*jpeg);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 1024);
  EXPECT_EQ(d.height, 576);
  for (int y = 0; y < d.height; y += 37)
    for (int x = 0; x < d.width; x += 41) {
      const Bgr c = d.at(x, y);
      ASSERT_GE(c.r, 250);
      ASSERT_LE(c.g, 5);
      ASSERT_LE(c.b, 5);
    }
}

TEST(JpegScreenshot, ShrunkPictureIsTheEncodedAverage) {
  ScreenCapture cap;
  cap.width = 301;
  cap.height = 200;
  cap.pixels.resize(std::size_t{301} * 200 * 4);
  for (std::size_t i = 0; i < cap.pixels.size(); ++i) cap.pixels[i] = i % 4 == 3 ? 255 : (i * 7 / 301) & 255;
  const auto jpeg = encode_screenshot_jpeg(cap, 100);
  ASSERT_TRUE(jpeg.has_value());
  const PictureSize size = screenshot_size(301, 200, 100);
  const auto expected = encode_jpeg_bgr(shrink_capture(cap, size), size.width, size.height);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(*jpeg, *expected);
}

#endif  // SORVEL_TEST_LIBJPEG

TEST(JpegScreenshot, NoPictureFromEmptyOrMalformedCaptures) {
  ScreenCapture empty;
  EXPECT_FALSE(encode_screenshot_jpeg(empty, 1024).has_value());

  ScreenCapture no_rows;
  no_rows.width = 10;
  EXPECT_FALSE(encode_screenshot_jpeg(no_rows, 1024).has_value());

  ScreenCapture negative;
  negative.width = -4;
  negative.height = -4;
  negative.pixels.resize(64);
  EXPECT_FALSE(encode_screenshot_jpeg(negative, 1024).has_value());

  // A buffer shorter than the size claims is never read past its end.
  ScreenCapture short_buffer;
  short_buffer.width = 100;
  short_buffer.height = 100;
  short_buffer.pixels.resize(100 * 99 * 4, 255);
  EXPECT_FALSE(encode_screenshot_jpeg(short_buffer, 1024).has_value());
}

TEST(JpegScreenshot, NoPictureWiderThanAJpegCanRecord) {
  ScreenCapture wide;
  wide.width = 70000;
  wide.height = 1;
  wide.pixels.assign(std::size_t{70000} * 4, 200);
  EXPECT_FALSE(encode_screenshot_jpeg(wide, 70000).has_value());
  // Shrunk to fit, the same capture makes a picture.
  const auto fits = encode_screenshot_jpeg(wide, 65535);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(markers_of(segments(*fits)).size(), 7u);
}

TEST(JpegEncoder, RefusesBadInputWithASentence) {
  const std::vector<std::uint8_t> three(3, 0);
  EXPECT_EQ(encode_jpeg_bgr({}, 0, 5).error(), "The picture is empty.");
  EXPECT_EQ(encode_jpeg_bgr({}, 5, 0).error(), "The picture is empty.");
  EXPECT_EQ(encode_jpeg_bgr(std::vector<std::uint8_t>(65536 * 3), 65536, 1).error(),
            "The picture is too large for a JPEG file.");
  EXPECT_EQ(encode_jpeg_bgr(three, 2, 1).error(), "The picture's pixels do not match its size.");
  EXPECT_TRUE(encode_jpeg_bgr(three, 1, 1).has_value());
}

}  // namespace
}  // namespace sorvel

// How a capture becomes the picture that is encoded: the size rule and the
// box averaging.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg.h"

namespace sorvel {
namespace {

struct SizeCase {
  std::uint32_t width, height, longest_side;
  PictureSize expected;
};

TEST(ScreenshotSize, TableOfCases) {
  const SizeCase cases[] = {
      {2560, 1440, 1024, {1024, 576}},
      {1366, 768, 1024, {1024, 576}},  // 575.7 rounds to 576
      {2560, 1440, 1568, {1568, 882}},
      {1440, 2560, 1024, {576, 1024}},
      {1920, 1080, 1920, {1920, 1080}},  // fits already
      {1920, 1080, 4000, {1920, 1080}},  // never enlarged
      {1920, 1080, 0, {1, 1}},           // 0 counts as 1
      {3, 1, 2, {2, 1}},
      {4, 2, 3, {3, 2}},       // 1.5 rounds up
      {1, 1000, 10, {1, 10}},  // 0.01 becomes 1, not 0
      {1000, 1, 10, {10, 1}},
      {0xFFFFFFFFu, 1, 0xFFFFFFFEu, {0xFFFFFFFEu, 1}},  // no overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.longest_side));
    const PictureSize got = screenshot_size(c.width, c.height, c.longest_side);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

// A capture whose pixel (x, y) is f(x, y) as blue, green, red; alpha 255.
template <class F>
ScreenCapture capture_of(int w, int h, F f) {
  ScreenCapture cap;
  cap.width = w;
  cap.height = h;
  cap.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 3> c = f(x, y);
      std::uint8_t* p = &cap.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return cap;
}

using Px = std::array<std::uint8_t, 3>;

std::vector<std::uint8_t> shrunk(const ScreenCapture& cap, std::uint32_t longest_side) {
  return shrink_capture(cap, screenshot_size(cap.width, cap.height, longest_side));
}

TEST(ShrinkCapture, NeighbouringBoxesShareTheColumnBetweenThem) {
  const Px source[] = {{10, 100, 200}, {21, 51, 0}, {30, 60, 255}};
  const auto cap = capture_of(3, 1, [&](int x, int) { return source[x]; });
  // Columns 0 and 1, then 1 and 2; halves round down.
  EXPECT_EQ(shrunk(cap, 2), (std::vector<std::uint8_t>{15, 75, 100, 25, 55, 127}));
}

TEST(ShrinkCapture, BoxesOfThreeByThree) {
  // 5 × 3 to 2 × 1: columns 0-2 and 2-4, all three rows.
  const auto cap = capture_of(5, 3, [](int x, int y) {
    return Px{static_cast<std::uint8_t>(x + 10 * y), static_cast<std::uint8_t>(2 * x),
              static_cast<std::uint8_t>(7 * x * x)};
  });
  // Blue 99/9 and 117/9; green 18/9 and 54/9; red 105/9 and 609/9.
  EXPECT_EQ(shrunk(cap, 2), (std::vector<std::uint8_t>{11, 2, 11, 13, 6, 67}));
}

TEST(ShrinkCapture, WholeScreenToOnePixelIsItsAverage) {
  // Top half one colour, bottom half another: the averages end in .5, which
  // rounds down, and each channel keeps its place.
  const auto cap = capture_of(1920, 1080, [](int, int y) {
    return y < 540 ? Px{10, 20, 30} : Px{11, 21, 35};
  });
  EXPECT_EQ(shrunk(cap, 0), (std::vector<std::uint8_t>{10, 20, 32}));
}

TEST(ShrinkCapture, SameSizeCopiesEveryPixelWithoutAlpha) {
  const auto cap = capture_of(1920, 1080, [](int x, int y) {
    return Px{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)};
  });
  for (std::uint32_t side : {1920u, 5000u}) {
    const auto out = shrunk(cap, side);
    ASSERT_EQ(out.size(), std::size_t{1920} * 1080 * 3);
    bool same = true;
    for (std::size_t i = 0; i < std::size_t{1920} * 1080 && same; ++i)
      same = out[3 * i] == cap.pixels[4 * i] && out[3 * i + 1] == cap.pixels[4 * i + 1] &&
             out[3 * i + 2] == cap.pixels[4 * i + 2];
    EXPECT_TRUE(same);
  }
}

TEST(ShrinkCapture, NothingForSizesItCannotMake) {
  const auto cap = capture_of(8, 4, [](int x, int y) { return Px{1, 2, 3}; });
  EXPECT_TRUE(shrink_capture(cap, {0, 2}).empty());
  EXPECT_TRUE(shrink_capture(cap, {4, 0}).empty());
  EXPECT_TRUE(shrink_capture(cap, {9, 4}).empty());  // never enlarged
  EXPECT_TRUE(shrink_capture(cap, {8, 5}).empty());
  ScreenCapture cut = cap;
  cut.pixels.pop_back();
  EXPECT_TRUE(shrink_capture(cut, {4, 2}).empty());
  EXPECT_EQ(shrink_capture(cap, {4, 2}).size(), 4u * 2 * 3);
}

// The averaging written the plain way, to hold the fast paths to.
std::vector<std::uint8_t> reference_shrink(const ScreenCapture& cap, PictureSize size) {
  const std::uint64_t W = cap.width, H = cap.height;
  std::vector<std::uint8_t> out;
  for (std::uint64_t r = 0; r < size.height; ++r)
    for (std::uint64_t c = 0; c < size.width; ++c) {
      const std::uint64_t y0 = r * H / size.height, y1 = ((r + 1) * H + size.height - 1) / size.height;
      const std::uint64_t x0 = c * W / size.width, x1 = ((c + 1) * W + size.width - 1) / size.width;
      for (int k = 0; k < 3; ++k) {
        std::uint64_t sum = 0;
        for (std::uint64_t y = y0; y < y1; ++y)
          for (std::uint64_t x = x0; x < x1; ++x) sum += cap.pixels[(y * W + x) * 4 + k];
        out.push_back(static_cast<std::uint8_t>(sum / ((y1 - y0) * (x1 - x0))));
      }
    }
  return out;
}

TEST(ShrinkCapture, EveryRatioMatchesThePlainAverage) {
  struct Case {
    int width, height;
    std::uint32_t longest_side;
  };
  // Shrinks by less than 2, by 2.6, by exactly 4 and by 91; one row high;
  // boxes taller than 257 rows; boxes of more than 4096 pixels.
  const Case cases[] = {
      {2560, 1440, 1568}, {1920, 1080, 1024}, {257, 131, 100}, {64, 64, 16},   {90, 40, 23},
      {640, 9, 7},        {1000, 3, 999},     {3, 700, 2},     {50, 1000, 10}, {7, 5, 6},
  };
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.longest_side));
    // Bright noise with runs, so sums reach their largest values.
    const auto cap = capture_of(c.width, c.height, [&seed](int, int) {
      seed = seed * 1664525u + 1013904223u;
      const auto v = static_cast<std::uint8_t>((seed >> 24) | 0xC0);
      return Px{v, static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(255 - (seed >> 27))};
    });
    const PictureSize size = screenshot_size(c.width, c.height, c.longest_side);
    EXPECT_EQ(shrink_capture(cap, size), reference_shrink(cap, size));
  }
}

// A picture made in the kept storage of an earlier one of the same size is
// exactly the picture made fresh: on the row-at-a-time path (by 1.25) and on
// the path that fills a zeroed picture (by 5.12).
TEST(ShrinkCapture, KeptStorageGivesTheSameBytesAsFresh) {
  struct Case {
    int width, height;
    std::uint32_t longest_side;
  };
  const Case cases[] = {{1280, 800, 1024}, {5120, 1280, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.longest_side));
    const PictureSize size = screenshot_size(c.width, c.height, c.longest_side);
    const std::uint8_t* storage = nullptr;
    {
      const auto bright = capture_of(c.width, c.height, [](int x, int y) {
        return Px{static_cast<std::uint8_t>(255 - x % 7), 250, static_cast<std::uint8_t>(200 + y % 50)};
      });
      const PooledBytes first = shrink_capture(bright, size);
      ASSERT_FALSE(first.empty());
      storage = first.data();
    }
    const auto dark = capture_of(c.width, c.height, [](int x, int y) {
      return Px{static_cast<std::uint8_t>(x % 5), static_cast<std::uint8_t>(y % 3), 0};
    });
    const PooledBytes second = shrink_capture(dark, size);
    EXPECT_EQ(second.data(), storage);
    EXPECT_EQ(second, reference_shrink(dark, size));
  }
}

}  // namespace
}  // namespace sorvel

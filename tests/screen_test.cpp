#include "screen.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

ScreenCapture flat(std::int32_t w, std::int32_t h, std::uint8_t value) {
  ScreenCapture c;
  c.width = w;
  c.height = h;
  c.pixels.assign(static_cast<std::size_t>(w) * h * 4, value);
  return c;
}

std::uint8_t& byte_at(ScreenCapture& c, int x, int y, int channel) {
  return c.pixels[(static_cast<std::size_t>(y) * c.width + x) * 4 + channel];
}

TEST(MonitorOrder, SortsByNameBytesShorterFirstAndKeepsTies) {
  std::vector<MonitorInfo> list{
      {"\\\\.\\DISPLAY2", {1920, 0, 1280, 1024}, 96},
      {"\\\\.\\DISPLAY10", {-1280, 0, 1280, 1024}, 144},
      {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, 120},
      {"\\\\.\\DISPLAY1", {0, 0, 800, 600}, 96},  // same name: stays after its twin
      {"\\\\.\\DISPLAYé", {0, 0, 1, 1}, 96},      // bytes above ASCII come last
  };
  sort_monitors(list);
  std::vector<std::string> names;
  for (const auto& m : list) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY10",
                                             "\\\\.\\DISPLAY2", "\\\\.\\DISPLAYé"}));
  EXPECT_EQ(list[0].rect.width, 1920);
  EXPECT_EQ(list[1].rect.width, 800);
  EXPECT_EQ(list[2].rect.x, -1280);
}

TEST(CaptureFinish, EveryAlphaBecomesOpaqueAndBlackIsTold) {
  ScreenCapture black = flat(3, 2, 0);
  EXPECT_FALSE(make_opaque_and_check_seen(black.pixels));
  for (std::size_t i = 3; i < black.pixels.size(); i += 4) EXPECT_EQ(black.pixels[i], 255);

  // An alpha byte alone does not make a picture; one blue byte of the last pixel does.
  ScreenCapture last = flat(3, 2, 0);
  byte_at(last, 2, 1, 0) = 1;
  EXPECT_TRUE(make_opaque_and_check_seen(last.pixels));
  for (std::size_t i = 3; i < last.pixels.size(); i += 4) EXPECT_EQ(last.pixels[i], 255);
  EXPECT_EQ(byte_at(last, 2, 1, 0), 1);

  ScreenCapture red = flat(1, 1, 0);
  byte_at(red, 0, 0, 2) = 200;
  EXPECT_TRUE(make_opaque_and_check_seen(red.pixels));
  std::vector<std::uint8_t> ragged{0, 0, 0, 7, 9, 9};  // a partial pixel is left alone
  EXPECT_FALSE(make_opaque_and_check_seen(ragged));
  EXPECT_EQ(ragged, (std::vector<std::uint8_t>{0, 0, 0, 255, 9, 9}));
}

// The pass works on four pixels at once, then one at a time: a colour byte in
// any lane of a block or in the tail is seen, an alpha byte nowhere is.
TEST(CaptureFinish, EveryPixelOfABlockAndOfTheTailCounts) {
  constexpr int pixels = 9;  // two blocks of four and one pixel after them
  for (int at = 0; at < pixels; ++at) {
    for (int channel = 0; channel < 4; ++channel) {
      ScreenCapture c = flat(pixels, 1, 0);
      byte_at(c, at, 0, channel) = 0x80;
      EXPECT_EQ(make_opaque_and_check_seen(c.pixels), channel != 3) << "pixel " << at << ", byte " << channel;
      for (int x = 0; x < pixels; ++x) {
        EXPECT_EQ(byte_at(c, x, 0, 3), 255) << "pixel " << x;
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(byte_at(c, x, 0, k), x == at && k == channel ? 0x80 : 0)
              << "pixel " << x << ", byte " << k;
      }
    }
  }
}

TEST(RectArithmetic, EdgesAndCentres) {
  EXPECT_EQ(rect_from_edges(-1280, -10, 0, 1014), (ScreenRect{-1280, -10, 1280, 1024}));
  EXPECT_EQ(rect_from_edges(10, 10, 5, 5), (ScreenRect{10, 10, -5, -5}));
  EXPECT_EQ(rect_from_edges(-2147483648LL, 0, 2147483647LL, 1).width, 2147483647);
  EXPECT_EQ(rect_centre({0, 0, 1920, 1080}), (std::pair<std::int32_t, std::int32_t>{960, 540}));
  EXPECT_EQ(rect_centre({-1280, 0, 1281, 1023}), (std::pair<std::int32_t, std::int32_t>{-640, 511}));
  EXPECT_EQ(rect_centre({0, 0, -3, -3}), (std::pair<std::int32_t, std::int32_t>{-1, -1}));  // toward zero
}

TEST(ScreenUnchanged, DifferencesUpToEightDoNotCount) {
  ScreenCapture a = flat(4, 4, 100);
  struct Case {
    const char* what;
    int x, y, channel, value;
    ScreenRect area;
    bool same;
  } cases[] = {
      {"no change", 0, 0, 0, 100, {0, 0, 4, 4}, true},
      {"up by 8", 1, 1, 0, 108, {0, 0, 4, 4}, true},
      {"down by 8", 1, 1, 1, 92, {0, 0, 4, 4}, true},
      {"up by 9", 1, 1, 2, 109, {0, 0, 4, 4}, false},
      {"down by 9 in alpha", 1, 1, 3, 91, {0, 0, 4, 4}, false},
      {"change outside the area", 3, 3, 0, 0, {0, 0, 3, 3}, true},
      {"change on the area's last pixel", 2, 2, 0, 0, {0, 0, 3, 3}, false},
      {"area reaching past the edge", 3, 3, 0, 0, {2, 2, 100, 100}, false},
      {"area left of and above the capture", 0, 0, 0, 0, {-10, -10, 5, 5}, true},
      {"area of zero height", 0, 0, 0, 0, {0, 0, 4, 0}, true},
      {"area of zero width", 0, 0, 0, 0, {0, 0, 0, 4}, true},
      {"area from a negative corner into the capture", 0, 0, 0, 0, {-2, -2, 3, 3}, false},
      {"area far past the end", 0, 0, 0, 0, {2147483000, 2147483000, 2147483000, 2147483000}, true},
  };
  for (const Case& c : cases) {
    ScreenCapture b = a;
    byte_at(b, c.x, c.y, c.channel) = static_cast<std::uint8_t>(c.value);
    EXPECT_EQ(screen_unchanged(a, b, c.area), c.same) << c.what;
  }
}

TEST(ScreenUnchanged, CapturesThatDoNotMatchAreNeverUnchanged) {
  EXPECT_FALSE(screen_unchanged(flat(4, 4, 0), flat(4, 3, 0), {0, 0, 0, 0}));
  EXPECT_FALSE(screen_unchanged(flat(4, 4, 0), flat(3, 4, 0), {0, 0, 1, 1}));
  ScreenCapture short_buffer = flat(4, 4, 0);
  short_buffer.pixels.resize(10);
  EXPECT_FALSE(screen_unchanged(short_buffer, flat(4, 4, 0), {0, 0, 1, 1}));
  EXPECT_TRUE(screen_unchanged(flat(0, 0, 0), flat(0, 0, 0), {0, 0, 5, 5}));
}

}  // namespace
}  // namespace sorvel

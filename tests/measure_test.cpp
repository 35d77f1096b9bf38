#include "measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvel::testing {
namespace {

// A capture painted with rectangles of one colour each.
struct Canvas {
  ScreenCapture capture;
  Canvas(std::int32_t w, std::int32_t h, std::uint32_t colour = 0xffffff) {
    capture.width = w;
    capture.height = h;
    capture.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    fill(0, 0, w, h, colour);
  }
  Canvas& fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    for (std::int32_t row = y; row < y + h; ++row)
      for (std::int32_t column = x; column < x + w; ++column) {
        std::uint8_t* p =
            capture.pixels.data() + (static_cast<std::size_t>(row) * capture.width + column) * 4;
        p[0] = colour & 0xff;
        p[1] = colour >> 8 & 0xff;
        p[2] = colour >> 16 & 0xff;
        p[3] = 255;
      }
    return *this;
  }
  std::string point(float x, float y) const { return measure_area(capture, {MeasurePoint{x, y}}); }
  std::string area(float l, float t, float r, float b) const {
    return measure_area(capture, {MeasureArea{l, t, r, b}});
  }
};

TEST(Measure, PointsTellTheColourAndHowFarItReaches) {
  Canvas line(100, 100);
  line.fill(10, 50, 60, 1, 0x000000);
  // A rectangle of text colour 35 wide and 3 high, the point on its middle row.
  Canvas bar(1000, 1000);
  bar.fill(500, 299, 35, 3, 0x1a1a1a);
  Canvas square(100, 100, 0x336699);
  square.fill(40, 40, 10, 10, 0xcc0000);
  struct Case {
    const char* what;
    const Canvas& canvas;
    float x, y;
    const char* line;
  };
  const Case cases[] = {
      {"a one-pixel line", line, 0.3f, 0.5f, "- 0.3 0.5: colour 000000, 60 px across, 1 px down, 1 px thick"},
      {"text-like bar", bar, 0.512f, 0.3f, "- 0.512 0.3: colour 1a1a1a, 35 px across, 3 px down, 3 px thick"},
      // The shorter diagonal, 10 × 1.414, is longer than the sides.
      {"a square", square, 0.45f, 0.45f, "- 0.45 0.45: colour cc0000, 10 px across, 10 px down, 10 px thick"},
      // In a corner one diagonal has nowhere to go.
      {"the right edge", square, 1.0f, 0.0f, "- 1 0: colour 336699, 100 px across, 100 px down, 1 px thick"},
      {"out of range and NaN", square, -3.0f, std::numeric_limits<float>::quiet_NaN(),
       "- -3 nan: colour 336699, 100 px across, 100 px down, 1 px thick"},
      {"small fractions without exponent", square, 0.00001f, 0.0000001f,
       "- 0.00001 0.0000001: colour 336699, 100 px across, 100 px down, 1 px thick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.canvas.point(c.x, c.y), c.line);
  }
}

TEST(Measure, RunsStopAtTheToleranceAndTheEdges) {
  Canvas steps(10, 1, 0x101010);
  steps.fill(5, 0, 1, 1, 0x242424);  // 20 away: still the run
  steps.fill(6, 0, 1, 1, 0x252525);  // 21 away: the end of it
  const MeasureColour grey{0x10, 0x10, 0x10};
  EXPECT_EQ(measure_run(0, 0, 1, 0, 1, steps.capture, grey, 0), 6);
  EXPECT_EQ(measure_run(0, 0, 1, 0, 1, steps.capture, grey, 1), 5);
  EXPECT_EQ(measure_run(9, 0, 1, 0, 1, steps.capture, grey, 1), 0);   // off the right edge at once
  EXPECT_EQ(measure_run(4, 0, 1, 0, -1, steps.capture, grey, 1), 4);  // leftwards to column 0
  EXPECT_EQ(measure_run(0, 0, 1, 0, -1, steps.capture, grey, 1), 0);  // a negative start
  EXPECT_EQ(measure_run(0, 0, 0, 0, 1, steps.capture, grey, 0), 1);   // a walk that never moves
}

TEST(Measure, AreasGiveTheirColoursAndWhatIsDrawnOnThem) {
  Canvas plain(200, 100, 0x123456);
  // An "H" with 2-pixel strokes: 12 wide, 14 high, at (40, 20).
  Canvas letter(200, 100);
  letter.fill(40, 20, 2, 14, 0x000000).fill(50, 20, 2, 14, 0x000000).fill(42, 26, 8, 2, 0x000000);
  // 10 apart in one channel is one colour, the more frequent one's; 11 apart is not.
  Canvas near(100, 10, 0x808080);
  near.fill(0, 0, 30, 10, 0x8a8080).fill(0, 0, 10, 10, 0x808075);
  // Eight colours: the seventh and eighth are not reported, nor is a share
  // below half a per cent.
  Canvas many(1000, 1, 0xffffff);
  const std::uint32_t others[] = {0x000000, 0x0000ff, 0x00ff00, 0xff0000, 0xffff00, 0xff00ff, 0x00ffff};
  for (int i = 0; i < 7; ++i) many.fill(100 * i, 0, 100 - 10 * i, 1, others[i]);
  Canvas thin(1000, 1, 0xffffff);
  thin.fill(0, 0, 4, 1, 0x000000);
  // Distinct colours within 9 of white in each channel, one pixel each from x.
  auto near_white = [](Canvas& c, std::int32_t x, std::int32_t count) {
    for (std::uint32_t a = 0; a < 10 && count > 0; ++a)
      for (std::uint32_t b = 0; b < 10 && count > 0; ++b)
        for (std::uint32_t d = a + b == 0 ? 1 : 0; d < 10 && count > 0; ++d, --count)
          c.fill(x++, 0, 1, 1, 0xffffff - (a << 16 | b << 8 | d));
  };
  // Seventy colours far from each other and from white, five pixels each,
  // fill the groups; colours near white that come after still join it.
  Canvas crowded(2000, 1, 0xffffff);
  for (std::uint32_t i = 0; i < 70; ++i)
    crowded.fill(1000 + 5 * i, 0, 5, 1, (11 * (i % 20)) << 16 | (11 * (i / 20)) << 8);
  near_white(crowded, 1350, 650);
  // 260 colours near white, four pixels each, come before forty of three
  // pixels each, 3 apart in red from 104060 on: past the 256th colour they
  // still found their groups in order, each taking the next three.
  Canvas late(2000, 1, 0xffffff);
  for (std::int32_t i = 0; i < 4; ++i) near_white(late, 840 + 260 * i, 260);
  for (std::uint32_t k = 0; k < 40; ++k)
    late.fill(static_cast<std::int32_t>(1880 + 3 * k), 0, 3, 1, 0x104060 + (3 * k << 16));
  struct Case {
    const char* what;
    const Canvas& canvas;
    MeasureArea area;
    const char* line;
  };
  const Case cases[] = {
      {"one colour", plain, {0, 0, 1, 1}, "- 0 0 1 1: colours 123456 100%"},
      {"a drawn letter",
       letter,
       {0.1f, 0.1f, 0.5f, 0.5f},
       "- 0.1 0.1 0.5 0.5: colours ffffff 98%, 000000 2%; on ffffff something 12 px wide and 14 px high, "
       "from "
       "0.200 0.200 to 0.260 0.340, its lines about 2 px thick"},
      {"colours 10 apart group", near, {0, 0, 1, 1}, "- 0 0 1 1: colours 808080 90%, 808075 10%"},
      {"only six groups of half a per cent",
       many,
       {0, 0, 1, 1},
       "- 0 0 1 1: colours ffffff 51%, 000000 10%, 0000ff 9%, 00ff00 8%, ff0000 7%, ffff00 6%; on ffffff "
       "something 640 px wide and 1 px high, from 0.000 0.000 to 0.640 1.000, its lines about 1 px thick"},
      {"below half a per cent",
       thin,
       {0, 0, 1, 1},
       "- 0 0 1 1: colours ffffff 100%; on ffffff something 4 px wide and 1 px high, from 0.000 0.000 to "
       "0.004 1.000, its lines about 1 px thick"},
      {"past the group limit",
       crowded,
       {0, 0, 1, 1},
       "- 0 0 1 1: colours ffffff 83%; on ffffff something 350 px wide and 1 px high, from 0.500 0.000 to "
       "0.675 1.000, its lines about 1 px thick"},
      {"a group founded late",
       late,
       {0, 0, 1, 1},
       "- 0 0 1 1: colours ffffff 94%, 104060 1%, 1c4060 1%, 284060 1%, 344060 1%, 404060 1%; on ffffff "
       "something 120 px wide and 1 px high, from 0.940 0.000 to 1.000 1.000, its lines about 1 px thick"},
      {"right left of left", plain, {0.6f, 0.1f, 0.2f, 0.9f}, "- 0.6 0.1 0.2 0.9: nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(measure_area(c.canvas.capture, {c.area}), c.line);
  }
}

TEST(Measure, LargeAreasAreSampledAndGetNoShape) {
  // Every odd row red: read whole the two are even; read every second row,
  // only white is seen.
  auto striped = [](std::int32_t rows) {
    Canvas c(1, rows);
    for (std::int32_t y = 1; y < rows; y += 2) c.fill(0, y, 1, 1, 0xff0000);
    return c;
  };
  EXPECT_TRUE(striped(799999).area(0, 0, 1, 1).starts_with("- 0 0 1 1: colours ffffff 50%, ff0000 50%;"));
  EXPECT_TRUE(striped(800000).area(0, 0, 1, 1).starts_with("- 0 0 1 1: colours ffffff 100%;"));
  // Past the shape limit only the colours are told.
  Canvas big(1500, 1001);
  big.fill(100, 100, 50, 50, 0x000000);
  EXPECT_EQ(big.area(0, 0, 1, 1), "- 0 0 1 1: colours ffffff 100%");
}

TEST(Measure, ReportsJoinThePlacesAndRefuseAnEmptyCapture) {
  Canvas square(100, 100, 0x336699);
  EXPECT_EQ(
      measure_area(square.capture, {MeasurePoint{0.5f, 0.5f}, MeasureArea{0, 0, 1, 1}}),
      "- 0.5 0.5: colour 336699, 100 px across, 100 px down, 100 px thick\n- 0 0 1 1: colours 336699 100%");
  EXPECT_EQ(measure_area(ScreenCapture{}, {MeasurePoint{0.5f, 0.5f}}), "There was nothing to measure.");
  ScreenCapture short_bytes = square.capture;
  short_bytes.pixels.resize(100);
  EXPECT_EQ(measure_area(short_bytes, {MeasurePoint{0.5f, 0.5f}}), "There was nothing to measure.");
}

}  // namespace
}  // namespace sorvel::testing

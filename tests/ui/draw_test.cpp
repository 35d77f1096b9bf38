#include "ui/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/recording_rasteriser.h"

namespace sorvel {
namespace {

TEST(RoundedRect, ClampsTheRadiusAndRefusesEmptyOrNonFiniteBoxes) {
  auto clamped = rounded_rect(0, 0, 30, 10, 20);
  ASSERT_TRUE(clamped);
  const Path& p = std::get<Path>(clamped->geometry);
  ASSERT_EQ(p.steps.size(), 10u);
  // Radius 5: the top edge runs from x 5 to 25, and the first corner ends 5
  // below the top.
  EXPECT_EQ(p.steps[0], (PathStep{PathStep::Kind::Move, 5, 0}));
  EXPECT_EQ(p.steps[1], (PathStep{PathStep::Kind::Line, 25, 0}));
  const float a = 0.44771522f * 5;
  EXPECT_EQ(p.steps[2], (PathStep{PathStep::Kind::Cubic, 30 - a, 0, 30, a, 30, 5}));
  EXPECT_EQ(p.steps[9].kind, PathStep::Kind::Close);

  auto plain = rounded_rect(1, 2, 30, 10, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::get<RectShape>(plain->geometry), (RectShape{1, 2, 30, 10}));
  auto negative = rounded_rect(1, 2, 30, 10, -3);
  ASSERT_TRUE(negative);
  EXPECT_TRUE(std::holds_alternative<RectShape>(negative->geometry));
  auto nan_radius = rounded_rect(1, 2, 30, 10, NAN);
  ASSERT_TRUE(nan_radius);
  EXPECT_TRUE(std::holds_alternative<RectShape>(nan_radius->geometry));

  const float inf = std::numeric_limits<float>::infinity();
  for (auto [x, y, w, h] : {std::array<float, 4>{0, 0, 0, 10},
                            {0, 0, 10, 0},
                            {0, 0, -1, 10},
                            {NAN, 0, 10, 10},
                            {0, 0, NAN, 10},
                            {0, inf, 10, 10},
                            {3e38f, 0, 3e38f, 10}})
    EXPECT_FALSE(rounded_rect(x, y, w, h, 2)) << x << " " << y << " " << w << " " << h;
}

TEST(Shapes, GoToTheThreadsRasteriserAndNoneDrawsNothing) {
  testing::RecordingRasteriser r;
  ScopedRasteriser use(r);
  Canvas c = *make_canvas(4, 4);
  fill_shape(c, std::nullopt, 0xFF000000);
  stroke_shape(c, std::nullopt, 0xFF000000, 2);
  EXPECT_TRUE(r.calls.empty());
  fill_shape(c, circle(1, 2, 3), 0x80112233);
  stroke_shape(c, rounded_rect(0, 0, 4, 4, 1), 0xFF445566, 1.5f);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].colour, 0x80112233u);
  EXPECT_EQ(std::get<CircleShape>(r.calls[0].shape.geometry), (CircleShape{1, 2, 3}));
  EXPECT_EQ(r.calls[1].kind, testing::RasterCall::Kind::Stroke);
  EXPECT_EQ(r.calls[1].width, 1.5f);
}

TEST(Canvas, RefusesEmptyAndTooWideSizesWithoutWrapping) {
  EXPECT_FALSE(make_canvas(0, 5));
  EXPECT_FALSE(make_canvas(5, 0));
  EXPECT_FALSE(make_canvas(-3, 5));
  EXPECT_FALSE(make_canvas(0x20000000, 1));
  auto c = make_canvas(3, 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixels.size(), 24u);
}

TEST(Transforms, ComposeFirstThenSecond) {
  const Transform t = then(translate(1, 0), rotate_degrees(90));
  double x = 0, y = 0;
  apply(t, x, y);
  // (1, 0) turned a quarter clockwise on screen lands on (0, 1).
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 1, 1e-12);
  const Transform u = then(scale(2), translate(3, 4));
  x = 1, y = 1;
  apply(u, x, y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST(LayOver, BlendsSourceOverAndSkipsWhatFallsOutside) {
  Canvas target = *make_canvas(3, 1);
  for (std::uint32_t x = 0; x < 3; ++x) {
    std::uint8_t* p = target.at(x, 0);
    p[0] = 200, p[1] = 0, p[2] = 0, p[3] = 255;
  }
  Canvas pic = *make_canvas(2, 1);
  std::uint8_t* s = pic.at(0, 0);
  s[0] = 0, s[1] = 64, s[2] = 0, s[3] = 128;  // green at half strength
  lay_over(target, pic, 2, 0);                // the second pixel falls outside
  lay_over(target, pic, -1, 0);               // the first pixel falls outside
  EXPECT_EQ(target.at(1, 0)[0], 200);
  const std::uint8_t* p = target.at(2, 0);
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[1], 64);
  EXPECT_EQ(p[3], 255);
}

// Clear and opaque pixels take a short way, and so does any pixel landing
// on a clear one; every pixel must still come out as the premultiplied
// source-over sum, wherever the picture lands, over a target partly covered
// and over a clear one.
TEST(LayOver, GivesTheSourceOverSumForClearOpaqueAndPartPixelsAtEveryOffset) {
  const std::array<std::array<std::uint8_t, 4>, 6> sources = {{
      {0, 0, 0, 0}, {255, 255, 255, 255}, {10, 200, 30, 255}, {0, 0, 1, 1}, {90, 0, 128, 128}, {254, 3, 0, 254}}};
  Canvas pic = *make_canvas(static_cast<std::int64_t>(sources.size()), 2);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x) std::copy_n(sources[x].data(), 4, pic.at(x, y));
  for (const bool clear_target : {false, true})
    for (std::int64_t offset : {-7, -3, 0, 2, 4, 9}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << (clear_target ? ", clear target" : ""));
      Canvas target = *make_canvas(5, 2);
      for (std::uint32_t y = 0; y < 2 && !clear_target; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
          std::uint8_t* d = target.at(x, y);
          const auto a = static_cast<std::uint8_t>(60 * x + 15 * y);
          d[0] = a, d[1] = static_cast<std::uint8_t>(a / 2), d[2] = 0, d[3] = a;
        }
      Canvas want = target;
      for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
          const std::int64_t from = std::int64_t{x} - offset;
          if (from < 0 || from >= pic.width) continue;
          const std::uint8_t* src = pic.at(static_cast<std::uint32_t>(from), y);
          std::uint8_t* d = want.at(x, y);
          for (int k = 0; k < 4; ++k)
            d[k] = static_cast<std::uint8_t>(src[k] + (d[k] * (255u - src[3]) + 127) / 255);
        }
      // Each target row takes one row of the picture (its rows are alike);
      // the other falls outside, below the target once and above it once.
      lay_over(target, pic, offset, 1);
      lay_over(target, pic, offset, -1);
      EXPECT_EQ(target.pixels, want.pixels);
    }
}

TEST(Conversions, GiveZeroForNaNAndSaturate) {
  EXPECT_EQ(round_i32(NAN), 0);
  EXPECT_EQ(round_i32(2.5), 3);
  EXPECT_EQ(round_i32(-2.5), -3);
  EXPECT_EQ(round_i32(1e20), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(trunc_i32(-1e20), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(trunc_i32(-2.7), -2);
  EXPECT_EQ(trunc_u32(-5), 0u);
}

}  // namespace
}  // namespace sorvel

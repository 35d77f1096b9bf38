#include "ui/marks.h"

#include <gtest/gtest.h>

#include "support/fixed_font_stack.h"
#include "support/recording_rasteriser.h"
#include "ui/text.h"

namespace sorvel {
namespace {

using testing::RasterCall;
using testing::RecordingRasteriser;

std::vector<RasterCall> orb_calls(const OrbPart& orb, float scale, std::optional<Canvas>* out = nullptr) {
  RecordingRasteriser r;
  ScopedRasteriser use(r);
  auto c = draw_status_orb(orb, scale);
  if (out) *out = std::move(c);
  return r.calls;
}

TEST(StatusOrb, TrailPulseGlowBadgesAndSize) {
  std::optional<Canvas> picture;
  OrbPart orb;
  orb.kind = 4;
  orb.trail = {{-10, 0}};
  auto calls = orb_calls(orb, 1.5f, &picture);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 300u);
  // One trail point draws no trail: the shadow (stroke, fill) and the arrow
  // (stroke, fill) only.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].colour, 0x28000000u);
  EXPECT_EQ(calls[1].colour, 0x37000000u);
  EXPECT_EQ(calls[2].colour, 0xFFFFFFFFu);
  EXPECT_EQ(calls[3].colour, 0xFF0E78FFu);
  // The arrow is scaled and moved, its strokes in pixels.
  EXPECT_EQ(calls[3].shape.transform, (Transform{1.5, 0, 0, 1.5, 150 - 6, 150 - 6}));
  EXPECT_NEAR(calls[0].shape.transform.f, 150 - 6 + 2.7, 1e-5);
  EXPECT_FLOAT_EQ(calls[2].width, 2.6f * 1.5f);

  orb.trail = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  calls = orb_calls(orb, 1);
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].colour >> 24, 48u);
  EXPECT_FLOAT_EQ(calls[0].width, 2.8f);
  EXPECT_EQ(calls[3].colour >> 24, 120u);
  EXPECT_FLOAT_EQ(calls[3].width, 7);
  EXPECT_EQ(std::get<Path>(calls[0].shape.geometry).steps[0], (PathStep{PathStep::Kind::Move, 106, 106}));

  orb.trail.clear();
  orb.pulse = true;
  for (auto [p, r, alpha] : {std::tuple{0.0f, 5.0f, 200u}, {1.0f, 23.0f, 0u}}) {
    orb.pulse_progress = p;
    calls = orb_calls(orb, 1);
    EXPECT_EQ(std::get<CircleShape>(calls[0].shape.geometry), (CircleShape{100, 100, r}));
    EXPECT_EQ(calls[0].colour >> 24, alpha);
    EXPECT_FLOAT_EQ(calls[0].width, 2);
  }
  orb.pulse = false;

  orb.kind = 3;
  orb.spin = 0.25f;  // the brightest breath: 18
  calls = orb_calls(orb, 1);
  ASSERT_EQ(calls.size(), 10u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(calls[i].colour, 0x120E78FFu);
  EXPECT_EQ(std::get<CircleShape>(calls[5].shape.geometry), (CircleShape{108, 108, 25.5f}));

  struct Badge {
    std::uint8_t kind;
    std::uint32_t arrow;
    std::size_t calls;
  };
  for (const Badge& b :
       {Badge{6, 0xFFFFB020, 7}, Badge{7, 0xFFFF5470, 4}, Badge{8, 0xFF2ED082, 6}, Badge{5, 0xFF0E78FF, 4}}) {
    orb.kind = b.kind;
    calls = orb_calls(orb, 1);
    ASSERT_EQ(calls.size(), b.calls) << int{b.kind};
    EXPECT_EQ(calls[3].colour, b.arrow);
  }
  EXPECT_FALSE(orb_calls(orb, 0).size());
  EXPECT_FALSE(draw_status_orb(orb, 0.001f));
}

TEST(StatusOrb, FadesEveryByteAndKeepsColourWithinAlpha) {
  RecordingRasteriser r;
  r.fills_paint_everything = true;
  ScopedRasteriser use(r);
  OrbPart orb;
  orb.kind = 4;
  for (auto [alpha, expected, red] :
       {std::tuple{1.0f, 255, 14}, {2.0f, 255, 14}, {0.5f, 127, 7}, {0.0f, 0, 0}, {-1.0f, 0, 0}}) {
    orb.alpha = alpha;
    auto c = draw_status_orb(orb, 0.1f);  // 20 × 20, painted blue by the last fill
    ASSERT_TRUE(c);
    EXPECT_EQ(c->at(3, 3)[3], expected) << alpha;
    EXPECT_EQ(c->at(3, 3)[2], expected) << alpha;
    EXPECT_EQ(c->at(3, 3)[0], red) << alpha;
  }
}

TEST(CaptionPill, SizeShadowRingAndTextRoom) {
  auto* fonts = new testing::FixedFontStack;
  TextSystem ts(std::unique_ptr<FontStack>(fonts), "Segoe UI");
  RecordingRasteriser r;
  ScopedRasteriser use(r);
  auto pill = draw_caption_pill(&ts, std::string(100, 'x'), false, 0, 100, 1.5f);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->width, 124u);
  EXPECT_EQ(pill->height, 75u);
  const auto fills = r.of_kind(RasterCall::Kind::Fill);
  ASSERT_EQ(fills.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fills[i].colour, 0x10000000u);
  EXPECT_EQ(fills[5].colour, 0xFF0C0D0Fu);
  // Text room: (m + w) - 14 DIP - tx + 1 = 112 - 21 - 33 + 1 = 59 at 12.6 a glyph.
  EXPECT_EQ(cut_text(ts, std::string(100, 'x'), 59, 1, 21, true), std::string(3, 'x') + "\u2026");
  EXPECT_EQ(fonts->texts.back(), std::string(3, 'x') + "\u2026");
  r.calls.clear();
  // A question keeps 26 DIP more on the left for the ring.
  auto question = draw_caption_pill(&ts, "Click here", true, 60, 300, 1);
  ASSERT_TRUE(question);
  const auto strokes = r.of_kind(RasterCall::Kind::Stroke);
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(std::get<CircleShape>(strokes[1].shape.geometry), (CircleShape{8 + 14 + 7, 8 + 17, 7}));
  EXPECT_EQ(strokes[2].colour, 0xFFFFFFFFu);
  EXPECT_FALSE(draw_caption_pill(&ts, "x", false, 0, 0, 1));
  EXPECT_FALSE(draw_caption_pill(&ts, "x", false, 0, 100, 0));
}

TEST(FocusGlow, SizeAndColour) {
  RecordingRasteriser r;
  ScopedRasteriser use(r);
  auto glow = draw_focus_glow(150, 48, 1.5f, true);
  ASSERT_TRUE(glow);
  EXPECT_EQ(glow->width, 162u);
  EXPECT_EQ(glow->height, 60u);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].colour, 0xFFFFB020u);
  EXPECT_FLOAT_EQ(r.calls[0].width, 3.3f);
  ASSERT_TRUE(draw_focus_glow(10, 10, 1, false));
  EXPECT_EQ(r.calls[1].colour, 0xFF0E78FFu);
  EXPECT_FALSE(draw_focus_glow(-8, 10, 1, false));
}

using Shape_ = StepLine::Shape;

TEST(ScreenDrawings, BoxesUnionsAndShapes) {
  RecordingRasteriser r;
  ScopedRasteriser use(r);
  EXPECT_FALSE(draw_screen_drawings(nullptr, {}, 1));

  // A circle and a box given corner to corner either way round.
  const std::vector<ScreenDrawing> forward = {{"", 100, 100, 200, 150, Shape_::Circle}};
  const std::vector<ScreenDrawing> backward = {{"", 200, 150, 100, 100, Shape_::Circle}};
  auto a = draw_screen_drawings(nullptr, forward, 1);
  auto b = draw_screen_drawings(nullptr, backward, 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->x, 76);
  EXPECT_EQ(a->y, 76);
  EXPECT_EQ(a->canvas.width, 148u);
  EXPECT_EQ(a->canvas.height, 98u);
  ASSERT_EQ(r.calls.size(), 4u);
  EXPECT_EQ(r.calls[0].shape, r.calls[2].shape);
  EXPECT_EQ(std::get<EllipseShape>(r.calls[1].shape.geometry), (EllipseShape{24, 24, 100, 50}));
  EXPECT_EQ(r.calls[0].colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(r.calls[0].width, 8);
  EXPECT_EQ(r.calls[1].colour, 0xFF0E78FFu);
  r.calls.clear();

  // A short arrow: the head as long as the arrow, 1.2 times as wide.
  ASSERT_TRUE(draw_screen_drawings(nullptr, {{"", 0, 0, 10, 0, Shape_::Arrow}}, 1));
  const Path& arrow = std::get<Path>(r.calls[1].shape.geometry);
  ASSERT_EQ(arrow.steps.size(), 5u);
  EXPECT_EQ(arrow.steps[2], (PathStep{PathStep::Kind::Move, 24, 30}));
  EXPECT_EQ(arrow.steps[4], (PathStep{PathStep::Kind::Line, 24, 18}));
  r.calls.clear();

  // Words whose points coincide, without fonts: a 20 × 10 label round the point.
  auto words = draw_screen_drawings(nullptr, {{"Hi", 50, 60, 50, 60, Shape_::Words}}, 1);
  ASSERT_TRUE(words);
  ASSERT_EQ(r.calls.size(), 1u);
  const auto* label = std::get_if<RectShape>(&r.calls[0].shape.geometry);
  ASSERT_EQ(label, nullptr);  // a rounded label
  const Path& p = std::get<Path>(r.calls[0].shape.geometry);
  EXPECT_FLOAT_EQ(p.steps[0].y1, 24 - 5);
  EXPECT_FLOAT_EQ(p.steps[1].x1 - p.steps[0].x1 + 2 * 5, 20);  // radius clamps to 5
  r.calls.clear();

  // Over two monitors: one picture spanning both, with the margin.
  auto both = draw_screen_drawings(
      nullptr, {{"", 100, 100, 200, 200, Shape_::Box}, {"", 2500, 900, 2600, 1000, Shape_::Box}}, 1.5f);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->x, 64);
  EXPECT_EQ(both->y, 64);
  EXPECT_EQ(both->canvas.width, 2500u + 72);
  EXPECT_EQ(both->canvas.height, 900u + 72);
}

TEST(ScreenDrawings, WordsWithFontsAreMeasuredAndDrawnOnFourLines) {
  auto* fonts = new testing::FixedFontStack;
  TextSystem ts(std::unique_ptr<FontStack>(fonts), "Segoe UI");
  RecordingRasteriser r;
  ScopedRasteriser use(r);
  auto words = draw_screen_drawings(&ts, {{"Click here", 10, 10, 10, 10, Shape_::Words}}, 1);
  ASSERT_TRUE(words);
  // 10 glyphs at 10.8 = 108 wide, one line of 18 × 1.35 = 24.3.
  EXPECT_EQ(words->canvas.width, 109u + 48);
  EXPECT_EQ(words->canvas.height, 25u + 48);
  EXPECT_EQ(fonts->requests.back().size, 18);
  EXPECT_TRUE(fonts->requests.back().wrap);
  EXPECT_EQ(fonts->requests.back().width, 420);
}

}  // namespace
}  // namespace sorvel

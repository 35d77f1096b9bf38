#include "ui/bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/fixed_font_stack.h"
#include "support/recording_rasteriser.h"
#include "ui/text.h"

namespace sorvel {
namespace {

using testing::FixedFontStack;
using testing::RasterCall;
using testing::RecordingRasteriser;

struct Drawing {
  RecordingRasteriser raster;
  FixedFontStack* fonts = new FixedFontStack;
  TextSystem ts{std::unique_ptr<FontStack>(fonts), "Segoe UI"};
  std::vector<std::uint32_t> fill_colours() const {
    std::vector<std::uint32_t> out;
    for (const RasterCall& c : raster.of_kind(RasterCall::Kind::Fill)) out.push_back(c.colour);
    return out;
  }
};

BarLayout layout_for(std::uint8_t mode, bool resume, float width) {
  BarRequest r;
  r.mode = mode;
  r.text_width = width;
  r.with_resume = resume;
  r.face_x = 400;
  r.face_y = 100;
  r.area_width = 1920;
  return window_size_for_mode(r);
}

TEST(CommandBar, PanelButtonsAndTextRoomByMode) {
  const std::string long_text(80, 'x');
  struct Case {
    const char* what;
    std::uint8_t mode;
    bool resume;
    std::uint8_t mood;
    float text_width;
    std::vector<std::uint32_t> fills;  // without fonts, in order
  };
  const std::uint32_t panel = 0xF22E2F32, disc = 0xFF181A1E, square = 0xFFEEF0E2, cancel = 0xFF46484E;
  const Case cases[] = {
      {"status", 1, false, 0, 300, {panel, disc, square}},
      {"thinking", 1, false, 3, 300, {panel, disc, square}},
      {"stopped has no buttons", 0, false, 9, 300, {panel}},
      {"over to you with Resume", 2, true, 6, 300, {panel, disc, square, square}},
      {"problem without Resume", 4, false, 7, 300, {panel, disc, square}},
      {"question", 5, false, 5, 300, {panel, disc, square, square, cancel}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BarLayout layout = layout_for(c.mode, c.resume, c.text_width);
    BarPart bar;
    bar.text = long_text;
    bar.mode = c.mode;
    bar.mood = c.mood;
    bar.with_resume = c.resume;
    bar.countdown = 30;
    Drawing d;
    {
      ScopedRasteriser use(d.raster);
      auto picture = draw_command_bar(nullptr, bar, layout, 1);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->width, static_cast<std::uint32_t>(layout.width));
      EXPECT_EQ(picture->height, 44u);
    }
    EXPECT_EQ(d.fill_colours(), c.fills);
    const auto strokes = d.raster.of_kind(RasterCall::Kind::Stroke);
    // The outline, and in question mode the ring's track and arc.
    ASSERT_EQ(strokes.size(), c.mode == 5 ? 3u : 1u);
    EXPECT_EQ(strokes[0].colour, 0x6EBEC0C4u);
    EXPECT_FLOAT_EQ(strokes[0].width, 1.25f);
    if (c.mode == 5) {
      EXPECT_EQ(strokes[1].colour, 0x3CFFFFFFu);
      EXPECT_EQ(strokes[2].colour, 0xFFFFB020u);
      EXPECT_EQ(std::get<CircleShape>(strokes[1].shape.geometry), (CircleShape{26, 22, 7}));
    }
  }
}

// The room of the bar text, seen through the cut: the last candidate that
// fits holds floor((room + 0.5) / 8.4) glyphs with the ellipsis.
TEST(CommandBar, TheTextRoomStopsAtTheLeftmostButton) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    bool resume;
    std::uint8_t mood;
    float text_width;
    double room;
    std::size_t dots;
  };
  const Case cases[] = {
      {"status", 1, false, 0, 300, 368 - 38 - 18 - 8, 0},
      {"thinking", 1, false, 3, 300, 368 - 38 - 18 - 36, 3},
      {"working has no dots", 1, false, 4, 300, 368 - 38 - 18 - 8, 0},
      {"stopped", 0, false, 9, 300, 338 - 8 - 18 - 8, 0},
      {"Resume", 2, true, 6, 200, 354 - 124 - 18 - 8, 0},
      {"question", 5, false, 5, 300, 554 - 224 - 44 - 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BarLayout layout = layout_for(c.mode, c.resume, c.text_width);
    BarPart bar;
    bar.text = std::string(80, 'x');
    bar.mode = c.mode;
    bar.mood = c.mood;
    bar.with_resume = c.resume;
    Drawing d;
    ScopedRasteriser use(d.raster);
    ASSERT_TRUE(draw_command_bar(&d.ts, bar, layout, 1));
    const std::size_t glyphs = static_cast<std::size_t>(std::floor((c.room + 0.5) / 8.4));
    const std::string expected = std::string(glyphs - 1, 'x') + "\u2026";
    EXPECT_EQ(cut_text(d.ts, bar.text, static_cast<float>(c.room), 1, 14, true), expected);
    // The draw laid out exactly that text.
    bool drawn = false;
    for (const std::string& t : d.fonts->texts) drawn = drawn || t == expected;
    EXPECT_TRUE(drawn);
    std::size_t dot_fills = 0;
    for (const RasterCall& f : d.raster.of_kind(RasterCall::Kind::Fill))
      if (std::holds_alternative<CircleShape>(f.shape.geometry) && f.colour == 0xFFF7F8F2u) ++dot_fills;
    EXPECT_EQ(dot_fills, c.dots);
  }
}

TEST(CommandBar, BusyDotsJumpInTurn) {
  const BarLayout layout = layout_for(1, false, 100);
  BarPart bar;
  bar.text = "Thinking";
  bar.mode = 1;
  bar.mood = 3;
  bar.think_phase = 250;  // the first dot at the top of its jump
  Drawing d;
  ScopedRasteriser use(d.raster);
  ASSERT_TRUE(draw_command_bar(&d.ts, bar, layout, 1));
  std::vector<CircleShape> dots;
  for (const RasterCall& f : d.raster.of_kind(RasterCall::Kind::Fill))
    if (auto* c = std::get_if<CircleShape>(&f.shape.geometry); c && f.colour == 0xFFF7F8F2u)
      dots.push_back(*c);
  ASSERT_EQ(dots.size(), 3u);
  const float x0 = 18 + 8 * 8.4f + 9;
  EXPECT_FLOAT_EQ(dots[0].cx, x0);
  EXPECT_FLOAT_EQ(dots[2].cx, x0 + 12);
  EXPECT_FLOAT_EQ(dots[0].r, 1.8f);
  EXPECT_NEAR(dots[0].cy, 22 + 4 - 0.85 * 6, 1e-4);
  EXPECT_NEAR(dots[1].cy, 22 + 4 - 0.85 * 6 * std::sin(2 * std::numbers::pi * 0.09), 1e-4);
}

RectShape caret_of(const RecordingRasteriser& r) {
  for (const RasterCall& f : r.of_kind(RasterCall::Kind::Fill))
    if (auto* rect = std::get_if<RectShape>(&f.shape.geometry)) return *rect;
  return {};
}

TEST(CommandBar, TypedTextShowsItsTailWithTheCaretAfterIt) {
  const BarLayout layout = layout_for(3, false, 0);  // 370 wide: room 370 - 38 - 18 - 8 = 306
  BarPart bar;
  bar.mode = 3;
  {
    Drawing d;
    ScopedRasteriser use(d.raster);
    bar.second_text = std::string(100, 'a') + "END";
    ASSERT_TRUE(draw_command_bar(&d.ts, bar, layout, 1));
    // limit 302 at 7 pixels a glyph: the last 43 graphemes.
    const std::string tail = std::string(40, 'a') + "END";
    bool drawn = false;
    for (const std::string& t : d.fonts->texts) drawn = drawn || t == tail;
    EXPECT_TRUE(drawn);
    const RectShape caret = caret_of(d.raster);
    EXPECT_FLOAT_EQ(caret.x, 18 + 43 * 7 + 1);
    EXPECT_FLOAT_EQ(caret.y, 22 - 9.5f + 1);
    EXPECT_FLOAT_EQ(caret.width, 1.5f);
    EXPECT_FLOAT_EQ(caret.height, 17);
  }
  {
    Drawing d;
    ScopedRasteriser use(d.raster);
    bar.second_text.clear();
    ASSERT_TRUE(draw_command_bar(&d.ts, bar, layout, 1));
    EXPECT_EQ(d.fonts->texts.back(), "What can I do for you?");
    EXPECT_FLOAT_EQ(caret_of(d.raster).x, 18);
  }
  {
    // Room of 4 DIP or less: no typed text, the caret at the start.
    Drawing d;
    ScopedRasteriser use(d.raster);
    BarLayout narrow = layout;
    narrow.width = 68;
    narrow.buttons[0].x = narrow.x + 68 - 38;
    bar.second_text = "hello";
    ASSERT_TRUE(draw_command_bar(&d.ts, bar, narrow, 1));
    EXPECT_FLOAT_EQ(caret_of(d.raster).x, 18 + 1);
    for (const std::string& t : d.fonts->texts) EXPECT_EQ(t.find('h'), std::string::npos) << t;
  }
}

TEST(CommandBar, ButtonLabelsAndNoPictureForEmptySizes) {
  const BarLayout layout = layout_for(5, false, 300);
  BarPart bar;
  bar.text = "Move files?";
  bar.mode = 5;
  Drawing d;
  ScopedRasteriser use(d.raster);
  ASSERT_TRUE(draw_command_bar(&d.ts, bar, layout, 1));
  bool confirm = false, cancel = false;
  for (const std::string& t : d.fonts->texts) confirm |= t == "Confirm", cancel |= t == "Cancel";
  EXPECT_TRUE(confirm);
  EXPECT_TRUE(cancel);
  BarLayout empty = layout;
  empty.width = 0;
  EXPECT_FALSE(draw_command_bar(&d.ts, bar, empty, 1));
  empty = layout;
  empty.height = 0;
  EXPECT_FALSE(draw_command_bar(&d.ts, bar, empty, 1));
}

TEST(CountdownRing, TrackAndArcEndingAtTheTop) {
  for (std::uint8_t countdown : {0, 30, 60, 255}) {
    SCOPED_TRACE(int{countdown});
    RecordingRasteriser r;
    ScopedRasteriser use(r);
    Canvas c = *make_canvas(40, 40);
    draw_countdown_ring(c, 20, 20, countdown, 0xFFFFFFFF, 2);
    const auto strokes = r.of_kind(RasterCall::Kind::Stroke);
    ASSERT_EQ(strokes.size(), countdown == 0 ? 1u : 2u);
    EXPECT_EQ(std::get<CircleShape>(strokes[0].shape.geometry), (CircleShape{20, 20, 14}));
    EXPECT_FLOAT_EQ(strokes[0].width, 5.2f);
    if (countdown == 0) continue;
    const Path& arc = std::get<Path>(strokes[1].shape.geometry);
    ASSERT_EQ(arc.steps.size(), 49u);
    // The end is always at the top; the start half a turn back at 30, a full
    // turn back (the top again) at 60 and above.
    EXPECT_NEAR(arc.steps[48].x1, 20, 1e-4);
    EXPECT_NEAR(arc.steps[48].y1, 6, 1e-4);
    if (countdown == 30) {
      EXPECT_NEAR(arc.steps[0].x1, 20, 1e-4);
      EXPECT_NEAR(arc.steps[0].y1, 34, 1e-4);
    } else {
      EXPECT_NEAR(arc.steps[0].y1, 6, 1e-4);
      EXPECT_NEAR(arc.steps[24].y1, 34, 1e-4);
    }
  }
}

}  // namespace
}  // namespace sorvel

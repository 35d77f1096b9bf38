// The rasteriser, the font stack and the PNG encoder on the real system
// services, checked by pixel probes.
#include <gtest/gtest.h>

#include <cmath>

#include "character/art.h"
#include "support/art_goldens.h"
#include "system/canvas.h"
#include "system/images.h"
#include "ui/draw.h"
#include "ui/text.h"
#include "windows/png_reader.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

std::array<int, 4> px(const Canvas& c, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = c.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(const std::array<int, 4>& got, const std::array<int, 4>& want, int tolerance) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "channel " << k;
}

void expect_sound(const Canvas& c) {
  for (std::size_t i = 0; i < c.pixels.size(); i += 4)
    for (int k = 0; k < 3; ++k) ASSERT_LE(c.pixels[i + k], c.pixels[i + 3]);
}

TEST(Rasteriser, FillsStrokesTransformsAndDrawsPictures) {
  ASSERT_NE(thread_rasteriser(), nullptr);
  Canvas c = *make_canvas(64, 48);
  // An opaque fill's inside is exact; what lies outside stays untouched.
  fill_shape(c, rounded_rect(4, 4, 20, 12, 3), 0xFF2E2F32);
  EXPECT_EQ(px(c, 14, 10), (std::array<int, 4>{0x2E, 0x2F, 0x32, 255}));
  EXPECT_EQ(px(c, 40, 40), (std::array<int, 4>{0, 0, 0, 0}));
  // Half-transparent over the opaque fill: source-over.
  fill_shape(c, Shape{RectShape{10, 6, 4, 4}, {}}, 0x80FFFFFF);
  expect_near(px(c, 11, 7), {0x2E / 2 + 128, 0x2F / 2 + 128, 0x32 / 2 + 128, 255}, 2);
  // Round caps: a stroke 10 wide from (30, 30) to (50, 30) reaches 5 past
  // each end on the line, not at the corners.
  Path line;
  line.move_to(30, 30);
  line.line_to(50, 30);
  stroke_shape(c, Shape{line, {}}, 0xFF0000FF, 10);
  EXPECT_EQ(px(c, 27, 30), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(c, 25, 25), (std::array<int, 4>{0, 0, 0, 0}));  // a square cap would cover it
  // Round joins: the outer corner of a right angle is rounded off.
  Canvas j = *make_canvas(40, 40);
  Path corner;
  corner.move_to(10, 30);
  corner.line_to(10, 10);
  corner.line_to(30, 10);
  stroke_shape(j, Shape{corner, {}}, 0xFF00FF00, 8);
  EXPECT_EQ(px(j, 10, 10)[3], 255);
  EXPECT_EQ(px(j, 6, 6)[3], 0);  // a miter join would cover it
  // Transform order: scaled by 2 first, then moved by (20, 0).
  Canvas t = *make_canvas(40, 20);
  fill_shape(t, transformed(Shape{RectShape{0, 0, 5, 5}, {}}, then(scale(2), translate(20, 0))), 0xFFFF0000);
  EXPECT_EQ(px(t, 25, 5)[3], 255);
  EXPECT_EQ(px(t, 29, 9)[3], 255);
  EXPECT_EQ(px(t, 5, 5)[3], 0);
  EXPECT_EQ(px(t, 31, 5)[3], 0);
  expect_sound(c);
  expect_sound(j);
}

TEST(Rasteriser, DrawsOnePictureIntoAnotherBilinearly) {
  Canvas pic = *make_canvas(4, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = x < 2 ? 255 : 0;
      p[2] = x < 2 ? 0 : 255;
      p[3] = 255;
    }
  Canvas c = *make_canvas(16, 16);
  // Whole-pixel moves copy exactly.
  draw_picture(c, pic, translate(5, 5));
  EXPECT_EQ(px(c, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(c, 8, 8), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(c, 4, 5), (std::array<int, 4>{0, 0, 0, 0}));
  // Twice the size: the middle of the picture blends red and blue.
  Canvas big = *make_canvas(16, 16);
  draw_picture(big, pic, scale(2));
  const auto mid = px(big, 4, 2);
  EXPECT_GT(mid[0], 40);
  EXPECT_GT(mid[2], 40);
  expect_near(px(big, 1, 2), {255, 0, 0, 255}, 2);
  expect_sound(big);
}

// Overlapping soft shapes of every kind, a picture drawn in, a second canvas
// painted between them, and a read of the pixels halfway.
void paint_mixed(Canvas& c, Canvas& other, bool finish_halfway) {
  Canvas picture = *make_canvas(12, 12);
  fill_shape(picture, circle(6, 6, 5), 0xC0FF8040);
  fill_shape(c, rounded_rect(3.3f, 2.7f, 50, 30, 9), 0xF22E2F32);
  stroke_shape(c, rounded_rect(4, 3.4f, 48.6f, 28.6f, 8), 0x6EBEC0C4, 1.3f);
  Path line;
  line.move_to(5.5f, 40);
  line.line_to(30.2f, 12.7f);
  line.line_to(58, 44.4f);
  stroke_shape(c, Shape{line, {}}, 0x800E78FF, 5.2f);
  fill_shape(other, circle(8, 8, 6), 0xFF00FF00);
  if (finish_halfway) {
    finish_drawing(c);
    EXPECT_NE(px(c, 20, 15)[3], 0);
  }
  stroke_shape(
      c, transformed(Shape{EllipseShape{0, 0, 20, 11}, {}}, then(rotate_degrees(30), translate(30, 24))),
      0xB4FFFFFF, 2.4f);
  draw_picture(c, picture, then(scale(1.7), translate(36.4, 20.2)));
  fill_shape(c, circle(44, 30, 7.7f), 0x90FFB020);
}

TEST(Rasteriser, APictureHeldBackPaintsTheSamePixelsAsOneShapeAtATime) {
  ASSERT_NE(thread_rasteriser(), nullptr);
  Canvas at_once = *make_canvas(64, 48), other_at_once = *make_canvas(16, 16);
  paint_mixed(at_once, other_at_once, false);
  expect_sound(at_once);
  for (bool finish_halfway : {false, true}) {
    // The second time round the same shapes come from what was painted
    // before; both must match exactly.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(::testing::Message() << "halfway " << finish_halfway << ", round " << round);
      Canvas held = *make_canvas(64, 48), other = *make_canvas(16, 16);
      {
        HeldDrawing hold(held);
        paint_mixed(held, other, finish_halfway);
        // The other canvas was never held: painted at once.
        EXPECT_EQ(other.pixels, other_at_once.pixels);
      }
      EXPECT_EQ(held.pixels, at_once.pixels);
    }
  }
}

TEST(CharacterOnWindows, TheArtKeepsItsInvariants) {
  // The same maths as on the host, within one step per channel for the
  // system's own maths library.
  const Canvas body = render_body_art(108, BodyTint::Blue);
  EXPECT_EQ(body.width, 121u);
  EXPECT_EQ(px(body, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(body, 60, 60)[3], 255);
  expect_sound(body);
  Canvas face = *make_canvas(124, 120);
  draw_character(face, 62, 58, 108, Mood::Idle, FaceMotion{}, 1);
  EXPECT_EQ(px(face, 0, 119), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(face, 62, 58)[3], 255);
  expect_sound(face);
}

TEST(CharacterOnWindows, MatchesTheHostGoldensWithinOneStep) {
  const std::uint8_t* bodies[] = {testing::golden_blue, testing::golden_amber, testing::golden_red,
                                  testing::golden_green, testing::golden_grey};
  const auto within_one = [](const Canvas& c, const std::uint8_t* golden) {
    int worst = 0;
    for (std::size_t i = 0; i < c.pixels.size(); ++i)
      worst = std::max(worst, std::abs(c.pixels[i] - golden[i]));
    return worst;
  };
  for (int t = 0; t < 5; ++t) {
    const Canvas body = render_body_art(10, static_cast<BodyTint>(t));
    ASSERT_EQ(body.pixels.size(), sizeof(testing::golden_blue));
    EXPECT_LE(within_one(body, bodies[t]), 1) << "tint " << t;
  }
  const Canvas plate = render_plate_art(10);
  ASSERT_EQ(plate.pixels.size(), sizeof(testing::golden_plate));
  EXPECT_LE(within_one(plate, testing::golden_plate), 1);
}

TEST(FontStack, LaysOutMeasuresWrapsAndDraws) {
  std::optional<TextSystem> ts = make_text_system("Segoe UI");
  ASSERT_TRUE(ts) << "the fonts did not load";
  const float normal = measure_text(*ts, "Listening", 14, false);
  const float bold = measure_text(*ts, "Listening", 14, true);
  EXPECT_GT(normal, 20);
  EXPECT_GT(bold, normal);
  EXPECT_EQ(make_text_buffer(*ts, "one two three four five six", 14, false, true, 60).size() >= 2, true);
  // A word too wide alone is broken inside.
  EXPECT_GE(make_text_buffer(*ts, "abcdefghijklmnopqrstuvwxyz", 14, false, true, 40).size(), 2u);
  EXPECT_EQ(make_text_buffer(*ts, "one two three", 14, false, false, 10).size(), 1u);

  // A bar text draws real coverage in the bar's colour.
  Canvas c = *make_canvas(120, 30);
  draw_text(&*ts, c, "Listening", 4, 4, 110, 1, 14, 0xFFF7F8F2, true);
  std::uint64_t covered = 0;
  for (std::size_t i = 3; i < c.pixels.size(); i += 4) covered += c.pixels[i] > 0;
  EXPECT_GT(covered, 40u);
  expect_sound(c);
  const std::uint64_t rendered = ts->glyphs_rendered();
  draw_text(&*ts, c, "Listening", 4, 4, 110, 1, 14, 0xFFF7F8F2, true);
  EXPECT_EQ(ts->glyphs_rendered(), rendered);
}

TEST(FontStack, DrawsBengaliGlyphsFromABengaliFamily) {
  // Wine's DirectWrite neither shapes Bengali nor falls back to a Bengali
  // font, so this only asks for real glyphs from a family that has them.
  std::optional<TextSystem> ts = make_text_system("Lohit Bengali");
  ASSERT_TRUE(ts);
  const auto lines = make_text_buffer(*ts, "\u09AC\u09BE\u0982\u09B2\u09BE", 20, false, false, 0);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_FALSE(lines[0].glyphs.empty());
  for (const PlacedGlyph& g : lines[0].glyphs) EXPECT_NE(g.glyph, 0) << "a missing glyph";
  Canvas c = *make_canvas(120, 40);
  draw_text(&*ts, c, "\u09AC\u09BE\u0982\u09B2\u09BE", 2, 2, 110, 1, 20, 0xFF000000, false);
  std::uint64_t covered = 0;
  for (std::size_t i = 3; i < c.pixels.size(); i += 4) covered += c.pixels[i] > 0;
  EXPECT_GT(covered, 40u);
}

TEST(Png, KeepsAHalfTransparentPixelStraight) {
  Canvas c = *make_canvas(2, 1);
  std::uint8_t* p = c.at(0, 0);
  p[0] = 64, p[1] = 32, p[2] = 0, p[3] = 128;  // premultiplied (128, 64, 0) at half
  Result<std::string> png = encode_png(c);
  ASSERT_TRUE(png);
  testing::TempFolder temp;
  const auto path = temp.path() / L"half.png";
  ASSERT_TRUE(write_file_flushed(path, *png));
  auto back = testing::read_png(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->at(0, 0), 0x80804000u);
  EXPECT_EQ(back->at(1, 0) >> 24, 0u);
}

}  // namespace
}  // namespace sorvel

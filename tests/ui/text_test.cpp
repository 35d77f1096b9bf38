#include "ui/text.h"

#include <gtest/gtest.h>

#include "support/fixed_font_stack.h"

namespace sorvel {
namespace {

using testing::FixedFontStack;

struct Fixture {
  FixedFontStack* fonts;
  TextSystem ts;
  Fixture() : fonts(new FixedFontStack), ts(std::unique_ptr<FontStack>(fonts), "Segoe UI") {}
};

TEST(TextLayout, MeasuresTheWidestLineWithTheFamilyAndStyle) {
  Fixture f;
  EXPECT_FLOAT_EQ(measure_text(f.ts, "Listening", 14, true), 9 * 8.4f);
  EXPECT_FLOAT_EQ(measure_text(f.ts, "ab\nabcd", 10, false), 20);
  EXPECT_FLOAT_EQ(measure_text(f.ts, "", 10, false), 0);
  ASSERT_FALSE(f.fonts->requests.empty());
  EXPECT_EQ(f.fonts->requests.back().family, "Segoe UI");
  EXPECT_FALSE(f.fonts->requests.back().wrap);
  // Wrapping takes a negative width as 0.
  make_text_buffer(f.ts, "x", 10, false, true, -5);
  EXPECT_EQ(f.fonts->requests.back().width, 0);
}

TEST(TextFits, CountsLinesAndAllowsHalfAPixel) {
  Fixture f;
  EXPECT_TRUE(text_fits(f.ts, "abcd", 10, false, false, 19.5f, 1));
  EXPECT_FALSE(text_fits(f.ts, "abcd", 10, false, false, 19.4f, 1));
  EXPECT_TRUE(text_fits(f.ts, "ab cd", 10, false, true, 10, 2));
  EXPECT_FALSE(text_fits(f.ts, "ab cd ef", 10, false, true, 10, 2));
}

TEST(TextCut, OneLine) {
  Fixture f;
  struct Case {
    const char* what;
    std::string text;
    float width;
    std::string shown;
  };
  const std::string family =
      "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // five code points, five glyphs here
  const std::string ksa = "\u0995\u09CD\u09B7";      // three
  const Case cases[] = {
      {"fits", "Hello", 25, "Hello"},
      {"line feed as space", "Hel\nlo", 30, "Hel lo"},
      {"longest prefix with the ellipsis", "Hello world", 32, "Hello\u2026"},
      {"emoji kept whole", "ab" + family + "cd", 40, "ab" + family + "\u2026"},
      {"emoji dropped whole", "ab" + family + "cd", 35, "ab\u2026"},
      {"conjunct kept whole", "ab" + ksa + "cd", 30, "ab" + ksa + "\u2026"},
      {"conjunct dropped whole", "ab" + ksa + "cd", 25, "ab\u2026"},
      {"lone ellipsis", "Hello", 1, "\u2026"},
      {"a long text", std::string(2000, 'a'), 50, std::string(9, 'a') + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_text(f.ts, c.text, c.width, 1, 10, false), c.shown) << c.what;
}

TEST(TextCut, ALongTextCostsAFewLayouts) {
  Fixture f;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "x";
  cut_text(f.ts, text, 370, 1, 14, false);
  // 2000 halves to 62 (fits: 62 × 7 = 434 > 370, 31 fits), then steps down
  // from 62 to 51: about twenty layouts, not two thousand.
  EXPECT_LT(f.fonts->requests.size(), 30u);
}

TEST(TextCut, FourLinesWrapAndTheLastEndsInTheEllipsis) {
  Fixture f;
  // Width 30 at size 10 holds six glyphs a line.
  const std::string text = "one two three four five six seven eight nine ten";
  const std::string shown = cut_text(f.ts, text, 30, 4, 10, false);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  const auto lines = make_text_buffer(f.ts, shown, 10, false, true, 30);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(cut_text(f.ts, "one two", 30, 4, 10, false), "one two");
}

TEST(GlyphBlend, CoverageOverTransparentAndOpaquePixels) {
  Canvas c = *make_canvas(2, 1);
  std::uint8_t* opaque = c.at(1, 0);
  opaque[0] = 10, opaque[1] = 20, opaque[2] = 30, opaque[3] = 255;
  GlyphImage g;
  g.width = 2, g.height = 1, g.pixels = {200, 200};
  // The colour's alpha byte plays no part.
  blend_glyph(c, g, 0, 0, 0x10F0A050);
  const std::uint8_t* t = c.at(0, 0);
  EXPECT_EQ(t[3], 200);
  EXPECT_EQ(t[0], 200 * 0xF0 / 255);
  EXPECT_EQ(t[1], 200 * 0xA0 / 255);
  EXPECT_EQ(t[2], 200 * 0x50 / 255);
  EXPECT_EQ(opaque[3], 255);
  EXPECT_EQ(opaque[0], (200 * 0xF0 + 10 * 55) / 255);
  EXPECT_EQ(opaque[2], (200 * 0x50 + 30 * 55) / 255);
}

TEST(GlyphBlend, ColourImagesOverTransparentAndOpaquePixels) {
  Canvas c = *make_canvas(2, 1);
  std::uint8_t* opaque = c.at(1, 0);
  opaque[0] = 10, opaque[1] = 20, opaque[2] = 30, opaque[3] = 255;
  GlyphImage g;
  g.colour = true;
  g.width = 2, g.height = 1, g.pixels = {250, 100, 50, 128, 250, 100, 50, 128};
  blend_glyph(c, g, 0, 0, 0xFF000000);
  const std::uint8_t* t = c.at(0, 0);
  EXPECT_EQ(t[3], 128);
  EXPECT_EQ(t[0], 250 * 128 / 255);
  EXPECT_EQ(t[1], 100 * 128 / 255);
  EXPECT_EQ(opaque[3], 128 + 255 * 127 / 255);
  EXPECT_EQ(opaque[0], (250 * 128 + 10 * 127) / 255);
  // Never a colour byte above alpha, even for a white glyph of coverage 1.
  Canvas d = *make_canvas(1, 1);
  GlyphImage thin;
  thin.width = 1, thin.height = 1, thin.pixels = {1};
  blend_glyph(d, thin, 0, 0, 0xFFFFFFFF);
  EXPECT_LE(d.at(0, 0)[0], d.at(0, 0)[3]);
}

TEST(DrawText, ClipsAtTheEdgesAndReusesRenderedGlyphs) {
  Fixture f;
  Canvas c = *make_canvas(6, 20);
  // Size 10: the baseline lies 10.8 below the top; the 2 × 2 images stand
  // on it. Starting left of the canvas, only the inside part shows.
  draw_text(&f.ts, c, "ab", -6, 0, 100, 1, 10, 0xFFFFFFFF, false);
  const int first = f.fonts->renders;
  EXPECT_EQ(first, 2);
  // "a" at x -6 falls outside; "b" at -1 covers column 0 only.
  EXPECT_EQ(c.at(0, 9)[3], 200);
  EXPECT_EQ(c.at(1, 9)[3], 0);
  draw_text(&f.ts, c, "ab", -6, 0, 100, 1, 10, 0xFFFFFFFF, false);
  EXPECT_EQ(f.fonts->renders, first);
  // Far outside: nothing is written and nothing breaks.
  draw_text(&f.ts, c, "ab", 1e9f, -1e9f, 100, 1, 10, 0xFFFFFFFF, false);
  draw_text(nullptr, c, "ab", 0, 0, 100, 1, 10, 0xFFFFFFFF, false);
}

TEST(DrawText, QuarterPixelOffsetsAreCachedApart) {
  Fixture f;
  Canvas c = *make_canvas(40, 20);
  // Size 5 with advance 2.5: "aaaa" puts its glyphs at 0, 2.5, 5 and 7.5,
  // two quarter offsets of one glyph.
  draw_text(&f.ts, c, "aaaa", 0, 0, 100, 1, 5, 0xFFFFFFFF, false);
  EXPECT_EQ(f.fonts->renders, 2);
}

}  // namespace
}  // namespace sorvel

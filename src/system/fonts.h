#pragma once
// The font stack: a database of the system's fonts, shaping and layout with
// bidirectional text, line breaking and fallback, and glyph images. Text is
// laid out here; blending glyphs into a canvas is the caller's.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// One glyph as laid out: the font face it comes from (an id the font stack
// gives out and keeps), its index in that face, and its origin on the
// baseline relative to the layout's top left.
struct PlacedGlyph {
  std::uint32_t face = 0;
  std::uint16_t glyph = 0;
  float x = 0;
  float y = 0;
  bool operator==(const PlacedGlyph&) const = default;
};

struct TextLine {
  float width = 0;  // without trailing white space
  std::vector<PlacedGlyph> glyphs;
};

struct LayoutRequest {
  std::string_view text;
  std::string_view family;  // empty: the generic sans-serif family
  float size = 0;           // em size in pixels
  bool bold = false;        // weight 600, else 400
  bool wrap = false;        // words, then glyphs inside a word too wide alone
  float width = 0;          // the wrapping width when wrap is set
};

// A rendered glyph: coverage (one byte a pixel) or colour (straight RGBA),
// with the offset of its top left from the glyph origin.
struct GlyphImage {
  bool colour = false;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class FontStack {
 public:
  virtual ~FontStack() = default;
  // Lines have a height of 1.35 × size; the lines hold the glyphs in visual
  // order.
  virtual std::vector<TextLine> layout(const LayoutRequest& request) = 0;
  // The glyph at `size`, its origin moved by (dx, dy), each in [0, 1).
  virtual GlyphImage render_glyph(std::uint32_t face, std::uint16_t glyph, float size, float dx,
                                  float dy) = 0;
};

// The system's font stack for the calling thread, or null when the fonts
// cannot be loaded.
std::unique_ptr<FontStack> make_system_font_stack();

}  // namespace sorvel

#pragma once
// Text on Sorvel's pictures: layout through the font stack, and the cut to a
// width and a line count, the glyph cache and the blending, which are ours.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "system/canvas.h"
#include "system/fonts.h"

namespace sorvel {

// The UI thread's text state: the font stack, the family every text uses
// (empty: the generic sans-serif one) and the rendered glyphs, kept per face,
// glyph, size and quarter-pixel offset. Used only on the thread that made it.
class TextSystem {
 public:
  TextSystem(std::unique_ptr<FontStack> fonts, std::string family);
  FontStack& fonts() { return *fonts_; }
  const std::string& family() const { return family_; }
  // The glyph at the quarter-pixel offset (qx, qy), each 0 to 3; rendered on
  // first use.
  const GlyphImage& glyph(std::uint32_t face, std::uint16_t glyph, float size, int qx, int qy);
  std::uint64_t glyphs_rendered() const { return rendered_; }

 private:
  std::unique_ptr<FontStack> fonts_;
  std::string family_;
  std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, int, int>, GlyphImage> cache_;
  std::uint64_t rendered_ = 0;
};

// The system's font stack with the family; none when the fonts do not load.
std::optional<TextSystem> make_text_system(std::string family);

std::vector<TextLine> make_text_buffer(TextSystem& ts, std::string_view text, float size, bool bold,
                                       bool wrap, float width);
// The widest line laid out without wrapping; 0 for a text without lines.
float measure_text(TextSystem& ts, std::string_view text, float size, bool bold);
bool text_fits(TextSystem& ts, std::string_view text, float size, bool bold, bool wrap, float width,
               std::uint64_t line_limit);
// Paints the text with its first line's top at (x, y). Wraps when the line
// limit is 2 or more; a text that does not fit is cut between graphemes and
// ends in "…". Line feeds are drawn as spaces. Without a text system nothing
// is drawn.
void draw_text(TextSystem* ts, Canvas& canvas, std::string_view text, float x, float y, float width_limit,
               std::uint64_t line_limit, float size, std::uint32_t colour, bool bold);

// The text that draw_text would draw after the cut, line feeds as spaces.
std::string cut_text(TextSystem& ts, std::string_view text, float width_limit, std::uint64_t line_limit,
                     float size, bool bold);

// Blends one glyph image at (x, y) (its top left); pixels outside the canvas
// are skipped. Coverage images take the colour's channels at full strength.
void blend_glyph(Canvas& canvas, const GlyphImage& image, std::int64_t x, std::int64_t y,
                 std::uint32_t colour);

}  // namespace sorvel

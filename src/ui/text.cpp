#include "ui/text.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ui/draw.h"
#include "unicode/graphemes.h"

namespace sorvel {

TextSystem::TextSystem(std::unique_ptr<FontStack> fonts, std::string family)
    : fonts_(std::move(fonts)), family_(std::move(family)) {}

const GlyphImage& TextSystem::glyph(std::uint32_t face, std::uint16_t glyph, float size, int qx, int qy) {
  const auto key = std::make_tuple(face, glyph, std::bit_cast<std::uint32_t>(size), qx, qy);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  ++rendered_;
  return cache_.emplace(key, fonts_->render_glyph(face, glyph, size, qx / 4.0f, qy / 4.0f)).first->second;
}

std::optional<TextSystem> make_text_system(std::string family) {
  std::unique_ptr<FontStack> fonts = make_system_font_stack();
  if (!fonts) return std::nullopt;
  return TextSystem(std::move(fonts), std::move(family));
}

std::vector<TextLine> make_text_buffer(TextSystem& ts, std::string_view text, float size, bool bold,
                                       bool wrap, float width) {
  LayoutRequest r;
  r.text = text;
  r.family = ts.family();
  r.size = size;
  r.bold = bold;
  r.wrap = wrap;
  r.width = wrap ? std::max(width, 0.0f) : 0.0f;
  return ts.fonts().layout(r);
}

float measure_text(TextSystem& ts, std::string_view text, float size, bool bold) {
  float widest = 0;
  for (const TextLine& line : make_text_buffer(ts, text, size, bold, false, 0))
    if (!std::isnan(line.width)) widest = std::max(widest, line.width);
  return widest;
}

bool text_fits(TextSystem& ts, std::string_view text, float size, bool bold, bool wrap, float width,
               std::uint64_t line_limit) {
  const std::vector<TextLine> lines = make_text_buffer(ts, text, size, bold, wrap, width);
  if (lines.size() > line_limit) return false;
  for (const TextLine& line : lines)
    if (!(line.width <= width + 0.5f)) return false;
  return true;
}

namespace {

std::string spaces_for_line_feeds(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

std::string first_graphemes(const std::vector<std::string_view>& g, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count && i < g.size(); ++i) s += g[i];
  return s;
}

}  // namespace

std::string cut_text(TextSystem& ts, std::string_view text, float width_limit, std::uint64_t line_limit,
                     float size, bool bold) {
  const bool wrap = line_limit >= 2;
  const auto fits = [&](const std::string& t) {
    return text_fits(ts, t, size, bold, wrap, width_limit, line_limit);
  };
  std::string cleaned = spaces_for_line_feeds(text);
  if (fits(cleaned)) return cleaned;
  const std::vector<std::string_view> g = split_graphemes(text);
  std::size_t c = g.size();
  while (c > 16) {
    if (fits(spaces_for_line_feeds(first_graphemes(g, c / 2)))) break;
    c /= 2;
  }
  std::string candidate = "\u2026";
  while (c > 0) {
    --c;
    candidate = spaces_for_line_feeds(first_graphemes(g, c) + "\u2026");
    if (fits(candidate)) break;
  }
  return candidate;
}

void blend_glyph(Canvas& canvas, const GlyphImage& image, std::int64_t x, std::int64_t y,
                 std::uint32_t colour) {
  const unsigned cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const std::int64_t py = y + row;
    if (py < 0 || py >= canvas.height) continue;
    for (std::uint32_t col = 0; col < image.width; ++col) {
      const std::int64_t px = x + col;
      if (px < 0 || px >= canvas.width) continue;
      std::uint8_t* d = canvas.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
      const std::uint64_t i = std::uint64_t{row} * image.width + col;
      unsigned a, r, gr, b;
      if (image.colour) {
        const std::uint8_t* s = &image.pixels[i * 4];
        a = s[3], r = s[0], gr = s[1], b = s[2];
      } else {
        a = image.pixels[i], r = cr, gr = cg, b = cb;
      }
      if (a == 0) continue;
      const unsigned keep = 255 - a;
      const unsigned na = a + d[3] * keep / 255;
      const auto chan = [&](unsigned src, unsigned old) {
        return std::min(na, (a * src + old * keep) / 255);
      };
      d[0] = static_cast<std::uint8_t>(chan(r, d[0]));
      d[1] = static_cast<std::uint8_t>(chan(gr, d[1]));
      d[2] = static_cast<std::uint8_t>(chan(b, d[2]));
      d[3] = static_cast<std::uint8_t>(na);
    }
  }
}

void draw_text(TextSystem* ts, Canvas& canvas, std::string_view text, float x, float y, float width_limit,
               std::uint64_t line_limit, float size, std::uint32_t colour, bool bold) {
  if (!ts) return;
  // Glyphs blend over everything drawn before them.
  finish_drawing(canvas);
  const bool wrap = line_limit >= 2;
  const std::string shown = cut_text(*ts, text, width_limit, line_limit, size, bold);
  const std::int64_t ox = round_i32(x), oy = round_i32(y);
  for (const TextLine& line : make_text_buffer(*ts, shown, size, bold, wrap, width_limit)) {
    for (const PlacedGlyph& g : line.glyphs) {
      // The glyph's position on the canvas, split into whole pixels and a
      // quarter-pixel step for the cache.
      const auto quantise = [](double v, std::int64_t& whole, int& quarter) {
        const double q = std::round(v * 4);
        const double w = std::floor(q / 4);
        whole = static_cast<std::int64_t>(std::clamp(w, -1e15, 1e15));
        quarter = static_cast<int>(q - w * 4);
      };
      if (!std::isfinite(g.x) || !std::isfinite(g.y)) continue;
      std::int64_t gx, gy;
      int qx, qy;
      quantise(static_cast<double>(ox) + g.x, gx, qx);
      quantise(static_cast<double>(oy) + g.y, gy, qy);
      const GlyphImage& image = ts->glyph(g.face, g.glyph, size, qx, qy);
      blend_glyph(canvas, image, gx + image.left, gy + image.top, colour);
    }
  }
}

}  // namespace sorvel

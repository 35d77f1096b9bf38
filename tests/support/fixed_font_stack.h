#pragma once
// A font stack for host tests: every code point is one glyph (its index the
// code point's low 16 bits) with a fixed advance, 0.5 × size in normal
// weight and 0.6 × size in bold; lines break at line feeds and, when
// wrapping, greedily at spaces and inside a word too wide alone. Emoji
// (U+1F000 and above) render as colour images, everything else as a 2 × 2
// coverage image of `coverage`. Renders are counted.
#include <cmath>
#include <string>

#include "system/fonts.h"
#include "unicode.h"

namespace sorvel::testing {

class FixedFontStack final : public FontStack {
 public:
  std::uint8_t coverage = 200;
  std::uint8_t emoji_rgba[4] = {250, 100, 50, 128};
  int renders = 0;
  std::vector<LayoutRequest> requests;  // texts are not kept
  std::vector<std::string> texts;

  static float advance(float size, bool bold) { return (bold ? 0.6f : 0.5f) * size; }

  std::vector<TextLine> layout(const LayoutRequest& r) override {
    requests.push_back(r);
    texts.emplace_back(r.text);
    const float adv = advance(r.size, r.bold);
    std::vector<TextLine> lines;
    std::u32string all = utf8_to_u32(r.text);
    std::vector<std::u32string> paragraphs(1);
    for (char32_t c : all) {
      if (c == U'\n')
        paragraphs.emplace_back();
      else
        paragraphs.back() += c;
    }
    for (const std::u32string& p : paragraphs) {
      std::vector<std::u32string> broken;
      if (!r.wrap) {
        broken.push_back(p);
      } else {
        std::size_t i = 0;
        const auto width_of = [&](const std::u32string& s) {
          std::size_t n = s.size();
          while (n > 0 && s[n - 1] == U' ') --n;
          return n * adv;
        };
        broken.emplace_back();
        while (i < p.size()) {
          std::size_t j = i;
          while (j < p.size() && p[j] != U' ') ++j;
          while (j < p.size() && p[j] == U' ') ++j;
          std::u32string word = p.substr(i, j - i);
          i = j;
          if (width_of(broken.back() + word) <= r.width) {
            broken.back() += word;
            continue;
          }
          if (!broken.back().empty()) broken.emplace_back();
          if (width_of(word) <= r.width) {
            broken.back() = word;
            continue;
          }
          // A word too wide alone is broken between glyphs.
          for (char32_t c : word) {
            if (!broken.back().empty() && c != U' ' && width_of(broken.back() + c) > r.width)
              broken.emplace_back();
            broken.back() += c;
          }
        }
      }
      for (const std::u32string& text : broken) {
        TextLine line;
        const float top = lines.size() * 1.35f * r.size;
        std::size_t n = text.size();
        while (n > 0 && text[n - 1] == U' ') --n;
        line.width = n * adv;
        for (std::size_t k = 0; k < text.size(); ++k)
          line.glyphs.push_back({r.bold ? 1u : 0u, static_cast<std::uint16_t>(text[k] & 0xFFFF), k * adv,
                                 top + 0.8f * 1.35f * r.size});
        lines.push_back(std::move(line));
      }
    }
    return lines;
  }

  GlyphImage render_glyph(std::uint32_t, std::uint16_t glyph, float, float, float) override {
    ++renders;
    GlyphImage g;
    g.width = 2;
    g.height = 2;
    g.top = -2;
    // Emoji: their low 16 bits lie at 0xF000 and above here.
    if (glyph >= 0xF000) {
      g.colour = true;
      for (int i = 0; i < 4; ++i) g.pixels.insert(g.pixels.end(), emoji_rgba, emoji_rgba + 4);
    } else {
      g.pixels.assign(4, coverage);
    }
    return g;
  }
};

}  // namespace sorvel::testing

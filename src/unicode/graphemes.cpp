#include "unicode/graphemes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "unicode.h"
#include "unicode_tables.inc"

namespace sorvel {

namespace {

enum Break : std::uint8_t { Other, CR, LF, Control, Extend, ZWJ, RI, Prepend, SpacingMark, L, V, T, LV, LVT };
enum Conjunct : std::uint8_t { NoConjunct, Linker, Consonant, ConjunctExtend };

template <std::size_t N>
std::uint8_t lookup(const unicode_data::ValuedRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const unicode_data::ValuedRange& r) { return v < r.first; });
  if (it == std::begin(ranges)) return 0;
  --it;
  return c <= it->last ? it->value : 0;
}

bool pictographic(char32_t c) {
  auto it = std::upper_bound(std::begin(unicode_data::extended_pictographic),
                             std::end(unicode_data::extended_pictographic), c,
                             [](char32_t v, const unicode_data::CodeRange& r) { return v < r.first; });
  if (it == std::begin(unicode_data::extended_pictographic)) return false;
  --it;
  return c <= it->last;
}

struct Props {
  Break gcb;
  Conjunct incb;
  bool pict;
};

Props props(char32_t c) {
  return {static_cast<Break>(lookup(unicode_data::grapheme_break, c)),
          static_cast<Conjunct>(lookup(unicode_data::conjunct_break, c)), pictographic(c)};
}

bool is_control(Break b) {
  return b == Control || b == CR || b == LF;
}

}  // namespace

std::vector<std::string_view> split_graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  Props prev{};
  bool have_prev = false;
  int ri_run = 0;         // regional indicators right before this point
  bool pict_run = false;  // ExtPict Extend* ends right before this point
  bool pict_zwj = false;  // ExtPict Extend* ZWJ ends right before this point
  int conjunct = 0;       // 1: Consonant [Extend Linker]*; 2: with a Linker among them
  while (pos < text.size()) {
    const std::size_t here = pos;
    const Props p = props(next_code_point(text, pos));
    if (have_prev) {
      bool join;
      const Break a = prev.gcb, b = p.gcb;
      if (a == CR && b == LF)
        join = true;  // GB3
      else if (is_control(a) || is_control(b))
        join = false;  // GB4, GB5
      else if (a == L && (b == L || b == V || b == LV || b == LVT))
        join = true;  // GB6
      else if ((a == LV || a == V) && (b == V || b == T))
        join = true;  // GB7
      else if ((a == LVT || a == T) && b == T)
        join = true;  // GB8
      else if (b == Extend || b == ZWJ || b == SpacingMark || a == Prepend)
        join = true;  // GB9, GB9a, GB9b
      else if (p.incb == Consonant && conjunct == 2)
        join = true;  // GB9c
      else if (a == ZWJ && p.pict && pict_zwj)
        join = true;  // GB11
      else if (a == RI && b == RI)
        join = ri_run % 2 == 1;  // GB12, GB13
      else
        join = false;
      if (!join) {
        out.push_back(text.substr(start, here - start));
        start = here;
      }
    }
    // What this code point leaves for the next decision.
    ri_run = p.gcb == RI ? ri_run + 1 : 0;
    pict_zwj = p.gcb == ZWJ && pict_run;
    pict_run = p.pict || (pict_run && p.gcb == Extend);
    if (p.incb == Consonant)
      conjunct = 1;
    else if (p.incb == Linker && conjunct > 0)
      conjunct = 2;
    else if (p.incb != ConjunctExtend)
      conjunct = 0;
    prev = p;
    have_prev = true;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace sorvel

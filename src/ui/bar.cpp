#include "ui/bar.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ui/draw.h"
#include "ui/text.h"
#include "unicode/graphemes.h"

namespace sorvel {

namespace {

constexpr std::uint32_t panel_fill = 0xF22E2F32;
constexpr std::uint32_t panel_outline = 0x6EBEC0C4;
constexpr std::uint32_t light_text = 0xFFF7F8F2;
constexpr std::uint32_t placeholder_text = 0xFFA5AAB4;
constexpr std::uint32_t dark = 0xFF181A1E;
constexpr std::uint32_t light_button = 0xFFEEF0E2;
constexpr std::uint32_t cancel_button = 0xFF46484E;
constexpr std::uint32_t countdown_arc = 0xFFFFB020;
constexpr std::uint32_t ring_track = 0x3CFFFFFF;

std::string join(const std::vector<std::string_view>& g, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < g.size(); ++i) s += g[i];
  return s;
}

}  // namespace

void draw_countdown_ring(Canvas& canvas, float cx, float cy, std::uint8_t countdown, std::uint32_t colour,
                         float scale) {
  const float r = 7 * scale;
  stroke_shape(canvas, circle(cx, cy, r), ring_track, 2.6f * scale);
  const double f = std::min<int>(countdown, 60) / 60.0;
  if (f == 0) return;
  Path arc;
  for (int i = 0; i <= 48; ++i) {
    const double a = (1 - (1 - i / 48.0) * f) * 2 * std::numbers::pi - std::numbers::pi / 2;
    const auto x = static_cast<float>(cx + r * std::cos(a)), y = static_cast<float>(cy + r * std::sin(a));
    if (i == 0)
      arc.move_to(x, y);
    else
      arc.line_to(x, y);
  }
  stroke_shape(canvas, Shape{std::move(arc), {}}, colour, 2.6f * scale);
}

std::optional<Canvas> draw_command_bar(TextSystem* ts, const BarPart& bar, const BarLayout& layout,
                                       float scale) {
  const float s = scale;
  std::optional<Canvas> made = make_canvas(layout.width, layout.height);
  if (!made) return std::nullopt;
  Canvas& c = *made;
  // The bar's shapes are painted together; the text's own blending and the
  // end of the picture take what is held.
  HeldDrawing held(c);
  const auto W = static_cast<float>(layout.width), H = static_cast<float>(layout.height);
  fill_shape(c, rounded_rect(0, 0, W, H, 22 * s), panel_fill);
  const float o = 1.25f * s;
  stroke_shape(c, rounded_rect(o / 2, o / 2, W - o, H - o, 22 * s - o), panel_outline, o);

  const float cy = H / 2;
  float left = 18 * s;
  const bool dots = bar.mode == 1 && bar.mood == 3;
  if (bar.mode == 5) {
    draw_countdown_ring(c, 26 * s, cy, bar.countdown, countdown_arc, s);
    left = 44 * s;
  }
  float right = W - 8 * s;
  for (const ButtonBox& b : layout.buttons)
    right = std::min(right, static_cast<float>(std::int64_t{b.x} - layout.x));
  const float room = right - left - (dots ? 36 : 8) * s;

  for (const ButtonBox& b : layout.buttons) {
    const auto bx = static_cast<float>(std::int64_t{b.x} - layout.x);
    const auto by = static_cast<float>(std::int64_t{b.y} - layout.y);
    const auto bw = static_cast<float>(b.width), bh = static_cast<float>(b.height);
    if (b.part == HitPart::StopButton) {
      fill_shape(c, circle(bx + bw / 2, by + bh / 2, bw / 2), dark);
      fill_shape(c, rounded_rect(bx + bw / 2 - 6 * s, by + bh / 2 - 6 * s, 12 * s, 12 * s, 3 * s),
                 light_button);
      continue;
    }
    const char* label = nullptr;
    bool light = true;
    if (b.part == HitPart::ResumeButton) label = "Resume";
    if (b.part == HitPart::ConfirmButton) label = "Confirm";
    if (b.part == HitPart::CancelButton) label = "Cancel", light = false;
    if (!label) continue;
    fill_shape(c, rounded_rect(bx, by, bw, bh, 14 * s), light ? light_button : cancel_button);
    if (ts) {
      const float lw = measure_text(*ts, label, 14 * s, true);
      draw_text(ts, c, label, bx + (bw - lw) / 2, by + bh / 2 - 9.5f * s, bw, 1, 14 * s,
                light ? dark : light_text, true);
    }
  }
  if (!ts) {
    finish_drawing(c);
    return made;
  }

  const float ty = cy - 9.5f * s;
  const float size = 14 * s;
  if (bar.mode == 3) {
    float caret_x = left;
    if (!bar.second_text.empty()) {
      const std::vector<std::string_view> g = split_graphemes(bar.second_text);
      const float limit = room - 4 * s;
      const std::uint64_t k =
          static_cast<std::uint64_t>(std::max<std::int64_t>(0, trunc_i64(limit / (0.2 * size))));
      std::size_t from = g.size() - static_cast<std::size_t>(std::min<std::uint64_t>(k, g.size()));
      std::string candidate = join(g, from);
      float width = candidate.empty() ? 0 : measure_text(*ts, candidate, size, false);
      while (!candidate.empty() && width > limit) {
        ++from;
        candidate = join(g, from);
        width = candidate.empty() ? 0 : measure_text(*ts, candidate, size, false);
      }
      draw_text(ts, c, candidate, left, ty, room, 1, size, light_text, false);
      caret_x = left + width + 1 * s;
    } else {
      draw_text(ts, c, "What can I do for you?", left, ty, room, 1, size, placeholder_text, false);
    }
    fill_shape(c, rounded_rect(caret_x, ty + 1 * s, 1.5f * s, 17 * s, 0), light_text);
    finish_drawing(c);
    return made;
  }
  draw_text(ts, c, bar.text, left, ty, room, 1, size, light_text, true);
  if (dots) {
    const double p = bar.think_phase / 1000.0;
    const float x0 = left + std::min(measure_text(*ts, bar.text, size, true), room) + 9 * s;
    const float gap = 6 * s;
    for (int i = 0; i < 3; ++i) {
      double f = std::fmod(p - 0.16 * i, 1.0);
      if (f < 0) f += 1;
      const double lift = std::max(0.0, std::sin(2 * std::numbers::pi * f));
      fill_shape(c, circle(x0 + i * gap, static_cast<float>(cy + 4 * s - 0.85 * gap * lift), 0.3f * gap),
                 light_text);
    }
  }
  finish_drawing(c);
  return made;
}

}  // namespace sorvel

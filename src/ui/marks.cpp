#include "ui/marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/bar.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace sorvel {

namespace {

constexpr std::uint32_t blue = 0xFF0E78FF;

std::uint32_t blue_at(double alpha_byte) {
  return (std::uint32_t{static_cast<std::uint8_t>(std::clamp(std::trunc(alpha_byte), 0.0, 255.0))} << 24) |
         0x0E78FF;
}

std::uint32_t arrow_colour(std::uint8_t kind) {
  switch (kind) {
    case 6:
      return 0xFFFFB020;
    case 7:
      return 0xFFFF5470;
    case 8:
      return 0xFF2ED082;
    default:
      return blue;
  }
}

Shape arrow_shape() {
  Path p;
  p.move_to(3.5f, 5.6f);
  p.cubic_to(2.9f, 3.9f, 4.2f, 2.8f, 5.9f, 3.5f);
  p.line_to(25, 11.1f);
  p.cubic_to(27, 11.9f, 26.9f, 14.3f, 24.9f, 14.9f);
  p.line_to(17.6f, 17.2f);
  p.line_to(15.2f, 24.6f);
  p.cubic_to(14.5f, 26.7f, 12, 26.8f, 11.2f, 24.8f);
  p.close();
  return Shape{std::move(p), {}};
}

Shape polyline(std::initializer_list<std::pair<float, float>> points) {
  Path p;
  bool first = true;
  for (auto [x, y] : points) {
    if (first)
      p.move_to(x, y);
    else
      p.line_to(x, y);
    first = false;
  }
  return Shape{std::move(p), {}};
}

// Every byte times the factor, colour kept within alpha.
void fade(Canvas& c, float alpha) {
  finish_drawing(c);
  const double k = std::max(static_cast<double>(alpha), 0.0);
  for (std::size_t i = 0; i + 3 < c.pixels.size(); i += 4) {
    for (int j = 0; j < 4; ++j)
      c.pixels[i + j] = static_cast<std::uint8_t>(std::clamp(std::trunc(c.pixels[i + j] * k), 0.0, 255.0));
    for (int j = 0; j < 3; ++j) c.pixels[i + j] = std::min(c.pixels[i + j], c.pixels[i + 3]);
  }
}

}  // namespace

void stroke_with_halo(Canvas& canvas, float width, const std::optional<Shape>& shape) {
  stroke_shape(canvas, shape, 0xFFFFFFFF, 2 * width);
  stroke_shape(canvas, shape, blue, width);
}

std::optional<Canvas> draw_status_orb(const OrbPart& orb, float scale) {
  const float s = scale;
  const std::uint32_t n = trunc_u32(200.0 * s);
  std::optional<Canvas> made = make_canvas(n, n);
  if (!made) return std::nullopt;
  Canvas& c = *made;
  HeldDrawing held(c);
  const float mid = static_cast<float>(n) / 2;
  const std::size_t count = orb.trail.size();
  if (count >= 2) {
    for (std::size_t i = 2; i <= count; ++i) {
      const auto& a = orb.trail[i - 2];
      const auto& b = orb.trail[i - 1];
      const double f = static_cast<double>(i) / count;
      stroke_shape(c,
                   polyline({{mid + a.first + 6 * s, mid + a.second + 6 * s},
                             {mid + b.first + 6 * s, mid + b.second + 6 * s}}),
                   blue_at(f * 120), static_cast<float>(f * 7 * s));
    }
  }
  if (orb.pulse) {
    const float p = orb.pulse_progress;
    stroke_shape(c, circle(mid, mid, (18 * p + 5) * s), blue_at((1 - p) * 200.0), 2 * s);
  }
  if (orb.kind == 3) {
    const double a = (0.5 * std::sin(2 * std::numbers::pi * orb.spin) + 0.5) * 12 + 6;
    for (float r : {8.0f, 11.5f, 15.0f, 18.5f, 22.0f, 25.5f})
      fill_shape(c, circle(mid + 8 * s, mid + 8 * s, r * s), blue_at(a));
  }
  const Shape arrow =
      transformed(arrow_shape(), then(sorvel::scale(s), translate(mid - 4 * s, mid - 4 * s + 1.8f * s)));
  stroke_shape(c, arrow, 0x28000000, 4 * s);
  fill_shape(c, arrow, 0x37000000);
  const Shape lit = transformed(arrow_shape(), then(sorvel::scale(s), translate(mid - 4 * s, mid - 4 * s)));
  stroke_shape(c, lit, 0xFFFFFFFF, 2.6f * s);
  fill_shape(c, lit, arrow_colour(orb.kind));
  const float b = mid + 19 * s;
  if (orb.kind == 6) {
    fill_shape(c, circle(b, b, 8 * s), 0xF22E2F32);
    stroke_shape(c, polyline({{b - 2.4f * s, b - 3.5f * s}, {b - 2.4f * s, b + 3.5f * s}}), 0xFFFFFFFF,
                 2.2f * s);
    stroke_shape(c, polyline({{b + 2.4f * s, b - 3.5f * s}, {b + 2.4f * s, b + 3.5f * s}}), 0xFFFFFFFF,
                 2.2f * s);
  } else if (orb.kind == 8) {
    fill_shape(c, circle(b, b, 8 * s), 0xFFFFFFFF);
    stroke_shape(
        c, polyline({{b - 3.6f * s, b + 0.2f * s}, {b - 1 * s, b + 2.8f * s}, {b + 3.8f * s, b - 2.4f * s}}),
        0xFF149A5C, 2.4f * s);
  }
  if (orb.alpha < 1 || std::isnan(orb.alpha)) fade(c, std::isnan(orb.alpha) ? 0.0f : orb.alpha);
  finish_drawing(c);
  return made;
}

std::optional<Canvas> draw_caption_pill(TextSystem* ts, std::string_view text, bool question,
                                        std::uint8_t countdown, std::int32_t width, float scale) {
  const float s = scale;
  const std::int64_t h = round_i32(34.0 * s), m = round_i32(8.0 * s);
  if (width <= 0 || h <= 0) return std::nullopt;
  std::optional<Canvas> made = make_canvas(std::int64_t{width} + 2 * m, h + 2 * m);
  if (!made) return std::nullopt;
  Canvas& c = *made;
  HeldDrawing held(c);
  const auto fm = static_cast<float>(m), fh = static_cast<float>(h), w = static_cast<float>(width);
  for (int k = 1; k <= 5; ++k) {
    const float e = 1.2f * k * s;
    fill_shape(c, rounded_rect(fm - e, fm - e + 1.5f * s, w + 2 * e, fh + 2 * e, fh / 2 + e), 0x10000000);
  }
  fill_shape(c, rounded_rect(fm, fm, w, fh, fh / 2), 0xFF0C0D0F);
  const float o = 1.25f * s;
  stroke_shape(c, rounded_rect(fm + o / 2, fm + o / 2, w - o, fh - o, (fh - o) / 2), 0x5AFFFFFF, o);
  float tx = fm + 14 * s;
  const float cy = fm + fh / 2;
  if (question) {
    draw_countdown_ring(c, tx + 7 * s, cy, countdown, 0xFFFFFFFF, s);
    tx += 26 * s;
  }
  if (ts) draw_text(ts, c, text, tx, cy - 9.5f * s, (fm + w) - 14 * s - tx + 1, 1, 14 * s, 0xFFFFFFFF, true);
  finish_drawing(c);
  return made;
}

std::optional<Canvas> draw_focus_glow(std::int32_t bw, std::int32_t bh, float scale, bool amber) {
  const double e = 4.0 * scale;
  std::optional<Canvas> made = make_canvas(trunc_i64(bw + 2 * e), trunc_i64(bh + 2 * e));
  if (!made) return std::nullopt;
  const auto fe = static_cast<float>(e);
  stroke_shape(
      *made, rounded_rect(fe / 2, fe / 2, static_cast<float>(bw + e), static_cast<float>(bh + e), 8 * scale),
      amber ? 0xFFFFB020 : blue, 2.2f * scale);
  return made;
}

std::optional<PlacedPicture> draw_screen_drawings(TextSystem* ts, const std::vector<ScreenDrawing>& drawings,
                                                  float scale) {
  if (drawings.empty()) return std::nullopt;
  const float s = scale;
  const std::int64_t m = trunc_i32(24.0 * s);
  struct Box {
    std::int64_t left, top, right, bottom;
  };
  std::vector<Box> boxes;
  for (const ScreenDrawing& d : drawings) {
    Box b{std::min(d.x, d.to_x), std::min(d.y, d.to_y), std::max(d.x, d.to_x), std::max(d.y, d.to_y)};
    if (d.shape == StepLine::Shape::Words && ts) {
      const auto lines = make_text_buffer(*ts, d.text, 18 * s, true, true, 420 * s);
      float widest = 0;
      for (const TextLine& l : lines)
        if (!std::isnan(l.width)) widest = std::max(widest, l.width);
      b.right = std::int64_t{d.x} + trunc_i64(std::ceil(widest)) + 1;
      b.bottom =
          std::int64_t{d.y} +
          trunc_i64(std::ceil(static_cast<double>(std::min<std::size_t>(lines.size(), 4)) * 18 * s * 1.35));
    }
    boxes.push_back(b);
  }
  Box all = boxes[0];
  for (const Box& b : boxes) {
    all.left = std::min(all.left, b.left);
    all.top = std::min(all.top, b.top);
    all.right = std::max(all.right, b.right);
    all.bottom = std::max(all.bottom, b.bottom);
  }
  const std::int64_t ox = all.left - m, oy = all.top - m;
  std::optional<Canvas> made = make_canvas(all.right - all.left + 2 * m, all.bottom - all.top + 2 * m);
  if (!made || ox < INT32_MIN || oy < INT32_MIN) return std::nullopt;
  Canvas& c = *made;
  HeldDrawing held(c);
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    const ScreenDrawing& d = drawings[i];
    const auto l = static_cast<float>(boxes[i].left - ox), t = static_cast<float>(boxes[i].top - oy);
    const auto bw = static_cast<float>(boxes[i].right - boxes[i].left);
    const auto bh = static_cast<float>(boxes[i].bottom - boxes[i].top);
    switch (d.shape) {
      case StepLine::Shape::Circle:
        if (std::isfinite(l) && std::isfinite(t) && std::isfinite(bw) && std::isfinite(bh))
          stroke_with_halo(c, 4 * s, Shape{EllipseShape{l, t, std::max(bw, 1.0f), std::max(bh, 1.0f)}, {}});
        break;
      case StepLine::Shape::Box:
        stroke_with_halo(c, 4 * s, rounded_rect(l, t, std::max(bw, 1.0f), std::max(bh, 1.0f), 8 * s));
        break;
      case StepLine::Shape::Arrow: {
        const double px = std::int64_t{d.x} - ox, py = std::int64_t{d.y} - oy;
        const double qx = std::int64_t{d.to_x} - ox, qy = std::int64_t{d.to_y} - oy;
        const double L = std::max(std::hypot(qx - px, qy - py), 1.0);
        const double head = std::min(16.0 * s, L);
        const double ux = (qx - px) / L, uy = (qy - py) / L;
        const double bx = qx - head * ux, by = qy - head * uy;
        Path p;
        p.move_to(static_cast<float>(px), static_cast<float>(py));
        p.line_to(static_cast<float>(qx), static_cast<float>(qy));
        p.move_to(static_cast<float>(bx - 0.6 * head * uy), static_cast<float>(by + 0.6 * head * ux));
        p.line_to(static_cast<float>(qx), static_cast<float>(qy));
        p.line_to(static_cast<float>(bx + 0.6 * head * uy), static_cast<float>(by - 0.6 * head * ux));
        stroke_with_halo(c, 4 * s, Shape{std::move(p), {}});
        break;
      }
      case StepLine::Shape::Words:
        fill_shape(c, rounded_rect(l - 10 * s, t - 5 * s, bw + 20 * s, bh + 10 * s, 12 * s), blue);
        if (ts) draw_text(ts, c, d.text, l, t, std::max(420 * s, bw), 4, 18 * s, 0xFFFFFFFF, true);
        break;
    }
  }
  finish_drawing(c);
  return PlacedPicture{std::move(c), static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy)};
}

}  // namespace sorvel

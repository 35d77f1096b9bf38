#include "ui/draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvel {

std::optional<Shape> rounded_rect(float x, float y, float w, float h, float r) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x + w) || !std::isfinite(y + h))
    return std::nullopt;
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  // NaN radius: std::clamp would pass it through, so it counts as 0.
  const float limit = std::min(w, h) / 2;
  const float rr = std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, limit);
  if (rr == 0) return Shape{RectShape{x, y, w, h}, {}};
  const float a = 0.44771522f * rr;
  Path p;
  p.move_to(x + rr, y);
  p.line_to(x + w - rr, y);
  p.cubic_to(x + w - a, y, x + w, y + a, x + w, y + rr);
  p.line_to(x + w, y + h - rr);
  p.cubic_to(x + w, y + h - a, x + w - a, y + h, x + w - rr, y + h);
  p.line_to(x + rr, y + h);
  p.cubic_to(x + a, y + h, x, y + h - a, x, y + h - rr);
  p.line_to(x, y + rr);
  p.cubic_to(x, y + a, x + a, y, x + rr, y);
  p.close();
  return Shape{std::move(p), {}};
}

Shape circle(float cx, float cy, float r) {
  return Shape{CircleShape{cx, cy, r}, {}};
}

void fill_shape(Canvas& canvas, const std::optional<Shape>& shape, std::uint32_t colour) {
  if (!shape) return;
  if (Rasteriser* r = thread_rasteriser()) r->fill(canvas, *shape, colour);
}

void stroke_shape(Canvas& canvas, const std::optional<Shape>& shape, std::uint32_t colour, float width) {
  if (!shape) return;
  if (Rasteriser* r = thread_rasteriser()) r->stroke(canvas, *shape, colour, width);
}

void draw_picture(Canvas& canvas, const Canvas& picture, const Transform& t) {
  if (Rasteriser* r = thread_rasteriser()) r->draw_canvas(canvas, picture, t);
}

namespace {

template <class I>
I saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace

std::int32_t round_i32(double v) {
  return saturate<std::int32_t>(std::round(v));
}
std::int32_t trunc_i32(double v) {
  return saturate<std::int32_t>(std::trunc(v));
}
std::int64_t trunc_i64(double v) {
  return saturate<std::int64_t>(std::trunc(v));
}
std::uint32_t trunc_u32(double v) {
  return saturate<std::uint32_t>(std::trunc(v));
}

}  // namespace sorvel

#include "system/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sorvel {

std::optional<Canvas> make_canvas(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > max_canvas_width ||
      static_cast<std::uint64_t>(height) > max_canvas_width)
    return std::nullopt;
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  Canvas c;
  c.width = static_cast<std::uint32_t>(width);
  c.height = static_cast<std::uint32_t>(height);
  c.pixels.assign(bytes, 0);
  return c;
}

Transform translate(double x, double y) {
  return Transform{1, 0, 0, 1, x, y};
}
Transform scale(double s) {
  return Transform{s, 0, 0, s, 0, 0};
}
Transform scale(double sx, double sy) {
  return Transform{sx, 0, 0, sy, 0, 0};
}

Transform rotate_degrees(double degrees) {
  const double r = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  return Transform{c, s, -s, c, 0, 0};
}

Transform then(const Transform& p, const Transform& q) {
  // q(p(v)): the matrix product Q × P.
  return Transform{q.a * p.a + q.c * p.b, q.b * p.a + q.d * p.b,       q.a * p.c + q.c * p.d,
                   q.b * p.c + q.d * p.d, q.a * p.e + q.c * p.f + q.e, q.b * p.e + q.d * p.f + q.f};
}

void apply(const Transform& t, double& x, double& y) {
  const double nx = t.a * x + t.c * y + t.e;
  const double ny = t.b * x + t.d * y + t.f;
  x = nx;
  y = ny;
}

Shape transformed(Shape shape, const Transform& t) {
  shape.transform = then(shape.transform, t);
  return shape;
}

namespace {

thread_local Rasteriser* chosen = nullptr;
thread_local std::unique_ptr<Rasteriser> system_one;
thread_local bool system_tried = false;

}  // namespace

Rasteriser* thread_rasteriser() {
  if (chosen) return chosen;
  if (!system_tried) {
    system_tried = true;
    system_one = make_system_rasteriser();
  }
  return system_one.get();
}

ScopedRasteriser::ScopedRasteriser(Rasteriser& r) : previous_(chosen) {
  chosen = &r;
}
ScopedRasteriser::~ScopedRasteriser() {
  chosen = previous_;
}

HeldDrawing::HeldDrawing(Canvas& canvas) : canvas_(canvas), rasteriser_(thread_rasteriser()) {
  if (rasteriser_) rasteriser_->hold(canvas_);
}
HeldDrawing::~HeldDrawing() {
  if (rasteriser_) rasteriser_->release(canvas_);
}

void finish_drawing(Canvas& canvas) {
  if (Rasteriser* r = thread_rasteriser()) r->flush(canvas);
}

void lay_over(Canvas& target, const Canvas& picture, std::int64_t x, std::int64_t y) {
  // The columns of the picture that land inside the target.
  const std::int64_t first = std::max<std::int64_t>(0, -x);
  const std::int64_t last = std::min<std::int64_t>(picture.width, std::int64_t{target.width} - x);
  if (first >= last) return;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    const std::int64_t ty = y + row;
    if (ty < 0 || ty >= target.height) continue;
    const std::uint8_t* s = picture.at(static_cast<std::uint32_t>(first), row);
    std::uint8_t* d = target.at(static_cast<std::uint32_t>(x + first), static_cast<std::uint32_t>(ty));
    for (std::int64_t col = first; col < last; ++col, s += 4, d += 4) {
      // Most of a layer is clear or opaque, and most of a canvas is clear
      // where it lands: a clear pixel leaves the target as it is, and an
      // opaque one, or any over a clear target, is the source itself, just
      // as the sum below gives.
      if ((s[0] | s[1] | s[2] | s[3]) == 0) continue;
      if (s[3] == 255 || (d[0] | d[1] | d[2] | d[3]) == 0) {
        std::memcpy(d, s, 4);
        continue;
      }
      const unsigned keep = 255 - s[3];
      // Premultiplied source-over; the sum never passes 255 because the
      // source's colour bytes never pass its alpha.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(s[k] + (d[k] * keep + 127) / 255);
    }
  }
}

}  // namespace sorvel

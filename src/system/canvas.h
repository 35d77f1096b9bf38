#pragma once
// Pixel buffers and the 2D rasteriser that paints paths, fills, strokes and
// one buffer into another. The buffer and the path data are ours and
// portable; the painting is the system's (Direct2D on Windows), reached
// through one rasteriser per thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace sorvel {

// Premultiplied RGBA, one byte each in the order R, G, B, A, rows top down, no
// padding. No colour byte ever exceeds its pixel's alpha byte.
struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
    return pixels.data() + (std::uint64_t{y} * width + x) * 4;
  }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (std::uint64_t{y} * width + x) * 4;
  }
};

inline constexpr std::uint64_t max_canvas_width = 0x1FFFFFFF;

// A transparent canvas, or none when a side is 0, negative, or the width is
// past max_canvas_width. Sides and the byte count are taken in 64 bits, so a
// large request is refused rather than wrapped into a small buffer.
std::optional<Canvas> make_canvas(std::int64_t width, std::int64_t height);

// An affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Transform&) const = default;
};

Transform translate(double x, double y);
Transform scale(double s);
Transform scale(double sx, double sy);
// Clockwise on screen (y grows downward) for positive degrees.
Transform rotate_degrees(double degrees);
// `first`, then `second`.
Transform then(const Transform& first, const Transform& second);
void apply(const Transform& t, double& x, double& y);

struct PathStep {
  enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
  Kind kind = Kind::Move;
  // Move and Line use the first point; Cubic has two handles, then its end.
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  bool operator==(const PathStep&) const = default;
};

struct Path {
  std::vector<PathStep> steps;
  void move_to(float x, float y) { steps.push_back({PathStep::Kind::Move, x, y}); }
  void line_to(float x, float y) { steps.push_back({PathStep::Kind::Line, x, y}); }
  void cubic_to(float hx1, float hy1, float hx2, float hy2, float x, float y) {
    steps.push_back({PathStep::Kind::Cubic, hx1, hy1, hx2, hy2, x, y});
  }
  void close() { steps.push_back({PathStep::Kind::Close}); }
  bool operator==(const Path&) const = default;
};

struct CircleShape {
  float cx = 0, cy = 0, r = 0;
  bool operator==(const CircleShape&) const = default;
};
// The ellipse that fills the box.
struct EllipseShape {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const EllipseShape&) const = default;
};
struct RectShape {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectShape&) const = default;
};

// A geometry and the transform that places it.
struct Shape {
  std::variant<Path, CircleShape, EllipseShape, RectShape> geometry;
  Transform transform;
  bool operator==(const Shape&) const = default;
};

Shape transformed(Shape shape, const Transform& t);

// Colours are 0xAARRGGBB with straight alpha; each channel goes to the
// rasteriser divided by 255. Fills and strokes are anti-aliased and blend
// source-over; strokes have round caps and joins, miter limit 4, no dashes.
class Rasteriser {
 public:
  virtual ~Rasteriser() = default;
  virtual void fill(Canvas& canvas, const Shape& shape, std::uint32_t colour) = 0;
  virtual void stroke(Canvas& canvas, const Shape& shape, std::uint32_t colour, float width) = 0;
  // Draws `picture` into `canvas` under `t` with bilinear filtering, opacity
  // 1 and source-over.
  virtual void draw_canvas(Canvas& canvas, const Canvas& picture, const Transform& t) = 0;

  // From hold until release, the operations on `canvas` may be kept back and
  // painted together, so that a picture of many shapes costs the system one
  // pass; until flush or release its pixels are not complete. A rasteriser
  // that paints at once needs none of the three.
  virtual void hold(Canvas& /*canvas*/) {}
  virtual void flush(Canvas& /*canvas*/) {}
  virtual void release(Canvas& /*canvas*/) {}
};

// This thread's rasteriser: the one a test put in place, else the system's,
// made on first use. Null when the system has none.
Rasteriser* thread_rasteriser();

// The system's rasteriser for the calling thread (each thread makes its own,
// as the system's factories are per thread); null when it cannot be made.
std::unique_ptr<Rasteriser> make_system_rasteriser();

// Puts a rasteriser in place for this thread while it lives.
class ScopedRasteriser {
 public:
  explicit ScopedRasteriser(Rasteriser& r);
  ~ScopedRasteriser();
  ScopedRasteriser(const ScopedRasteriser&) = delete;
  ScopedRasteriser& operator=(const ScopedRasteriser&) = delete;

 private:
  Rasteriser* previous_;
};

// Holds the thread rasteriser's work on `canvas` while it lives (see
// Rasteriser::hold). Code in its reach that reads or writes the pixels
// itself calls finish_drawing first.
class HeldDrawing {
 public:
  explicit HeldDrawing(Canvas& canvas);
  ~HeldDrawing();
  HeldDrawing(const HeldDrawing&) = delete;
  HeldDrawing& operator=(const HeldDrawing&) = delete;

 private:
  Canvas& canvas_;
  Rasteriser* rasteriser_;
};

// Paints whatever this thread's rasteriser still holds for `canvas`.
void finish_drawing(Canvas& canvas);

// Source-over of one canvas onto another at an integer offset, without
// scaling; pixels outside the target are skipped.
void lay_over(Canvas& target, const Canvas& picture, std::int64_t x, std::int64_t y);

}  // namespace sorvel

#pragma once
// What the Direct2D rasteriser asks of Direct2D, written down call by call
// while a log is set, so that a benchmark can make the very same calls bare
// and see what the rasteriser adds to them; and the rasteriser's stages on a
// benchmark's clock.
#include <d2d1.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvel {

// One call on a geometry sink.
struct Direct2DSinkStep {
  enum class Kind : std::uint8_t { Begin, Line, Lines, Bezier, End };
  Kind kind = Kind::Line;
  D2D1_POINT_2F points[3]{};
  bool flag = false;  // Begin: filled; End: closed
  // Lines: the points of one AddLines call, in Direct2DShape::lines.
  std::size_t first = 0, count = 0;
};

struct Direct2DShape {
  enum class Kind : std::uint8_t { Path, Ellipse, Rectangle };
  Kind kind = Kind::Path;
  std::vector<Direct2DSinkStep> steps;
  std::vector<D2D1_POINT_2F> lines;
  D2D1_ELLIPSE ellipse{};
  D2D1_RECT_F rectangle{};
  bool transformed = false;
  D2D1_MATRIX_3X2_F transform{};
};

// One tile of a pass: the target's transform and clip, the clear, and what
// is drawn there.
struct Direct2DDraw {
  enum class Kind : std::uint8_t { Fill, Stroke, Bitmap };
  Kind kind = Kind::Fill;
  D2D1_MATRIX_3X2_F tile{};
  D2D1_RECT_F clip{};
  Direct2DShape shape;
  D2D1_COLOR_F colour{};
  float width = 0;  // strokes, with round caps and joins
  // Bitmaps: premultiplied BGRA bytes (the same bytes for as long as the
  // picture is kept), their size, and the transform they are drawn with.
  std::shared_ptr<const std::vector<std::uint8_t>> bitmap;
  UINT bitmap_width = 0, bitmap_height = 0;
  D2D1_MATRIX_3X2_F bitmap_transform{};
};

// One BeginDraw to EndDraw on a render target of `width` by `height`, and
// the read-back of its first `read_width` by `read_height` pixels.
struct Direct2DPass {
  UINT width = 0, height = 0;
  UINT read_width = 0, read_height = 0;
  std::vector<Direct2DDraw> draws;
};

struct Direct2DLog {
  std::vector<Direct2DPass> passes;
};

// While `log` is set, the system rasteriser used on this thread writes every
// pass it paints into it; null stops the writing.
void log_direct2d_passes(Direct2DLog* log);

class StageClock;
// While `clock` is set, the system rasteriser used on this thread marks its
// stages on it; each call into the rasteriser leaves out the time before it.
void time_direct2d_stages(StageClock* clock);

}  // namespace sorvel

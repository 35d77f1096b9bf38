#pragma once
// A rasteriser for host tests: it paints nothing and records every call, so
// a test can check the shapes, colours, widths and transforms a drawing asks
// for.
#include <cstdint>
#include <vector>

#include "system/canvas.h"

namespace sorvel::testing {

struct RasterCall {
  enum class Kind : std::uint8_t { Fill, Stroke, Picture };
  Kind kind = Kind::Fill;
  Shape shape;                                          // Fill, Stroke
  std::uint32_t colour = 0;                             // Fill, Stroke
  float width = 0;                                      // Stroke
  Transform transform;                                  // Picture
  std::uint32_t picture_width = 0, picture_height = 0;  // Picture
  std::uint32_t canvas_width = 0, canvas_height = 0;
};

class RecordingRasteriser final : public Rasteriser {
 public:
  std::vector<RasterCall> calls;
  // When set, a fill covers the whole canvas with its colour (premultiplied),
  // so a test can see what a drawing does to the pixels afterwards.
  bool fills_paint_everything = false;

  void fill(Canvas& canvas, const Shape& shape, std::uint32_t colour) override {
    calls.push_back({RasterCall::Kind::Fill, shape, colour, 0, {}, 0, 0, canvas.width, canvas.height});
    if (!fills_paint_everything) return;
    const unsigned a = colour >> 24;
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(((colour >> 16) & 0xFF) * a / 255),
                                static_cast<std::uint8_t>(((colour >> 8) & 0xFF) * a / 255),
                                static_cast<std::uint8_t>((colour & 0xFF) * a / 255),
                                static_cast<std::uint8_t>(a)};
    for (std::size_t i = 0; i + 3 < canvas.pixels.size(); i += 4)
      for (int k = 0; k < 4; ++k) canvas.pixels[i + k] = px[k];
  }
  void stroke(Canvas& canvas, const Shape& shape, std::uint32_t colour, float width) override {
    calls.push_back({RasterCall::Kind::Stroke, shape, colour, width, {}, 0, 0, canvas.width, canvas.height});
  }
  void draw_canvas(Canvas& canvas, const Canvas& picture, const Transform& t) override {
    calls.push_back(
        {RasterCall::Kind::Picture, {}, 0, 0, t, picture.width, picture.height, canvas.width, canvas.height});
  }

  std::vector<RasterCall> of_kind(RasterCall::Kind k) const {
    std::vector<RasterCall> out;
    for (const RasterCall& c : calls)
      if (c.kind == k) out.push_back(c);
    return out;
  }
};

}  // namespace sorvel::testing

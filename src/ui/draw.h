#pragma once
// The shapes every picture of the face, bar, orb, pills and marks is made of.
#include <cstdint>
#include <optional>

#include "system/canvas.h"

namespace sorvel {

// None unless the box is finite with a positive width and height; the
// radius is kept within [0, half the shorter side], and 0 gives the plain
// rectangle.
std::optional<Shape> rounded_rect(float x, float y, float width, float height, float radius);
Shape circle(float cx, float cy, float r);

// Both paint nothing for none or when the thread has no rasteriser.
void fill_shape(Canvas& canvas, const std::optional<Shape>& shape, std::uint32_t colour);
void stroke_shape(Canvas& canvas, const std::optional<Shape>& shape, std::uint32_t colour, float width);
void draw_picture(Canvas& canvas, const Canvas& picture, const Transform& t);

// Float to integer as every drawing converts: NaN gives 0, values past the
// integer's range saturate.
std::int32_t round_i32(double v);
std::int32_t trunc_i32(double v);
std::int64_t trunc_i64(double v);
std::uint32_t trunc_u32(double v);

}  // namespace sorvel

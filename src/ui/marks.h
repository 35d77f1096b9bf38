#pragma once
// The small pictures beside the face and bar: the status orb (Sorvel's own
// pointer arrow with its trail, click pulse, thinking glow and badge), the
// caption pill, the focus glow round a box, and the draw tool's marks on the
// screen.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "live/view.h"
#include "system/canvas.h"
#include "ui/layout.h"

namespace sorvel {

class TextSystem;

using ScreenDrawing = StepLine;

// A square picture of trunc(200 × scale) pixels whose centre is the orb's.
std::optional<Canvas> draw_status_orb(const OrbPart& orb, float scale);

// A pill of the given width and round(34 × scale) high, standing
// round(8 × scale) from each edge of its picture.
std::optional<Canvas> draw_caption_pill(TextSystem* ts, std::string_view text, bool question,
                                        std::uint8_t countdown, std::int32_t width, float scale);

// A ring 2 DIP outside a box, in a picture that stands 4 DIP left of and
// above the box.
std::optional<Canvas> draw_focus_glow(std::int32_t box_width, std::int32_t box_height, float scale,
                                      bool amber);

struct PlacedPicture {
  Canvas canvas;
  std::int32_t x = 0, y = 0;  // screen position of its top left
};
std::optional<PlacedPicture> draw_screen_drawings(TextSystem* ts, const std::vector<ScreenDrawing>& drawings,
                                                  float scale);

// White at twice the width, then blue at the width.
void stroke_with_halo(Canvas& canvas, float width, const std::optional<Shape>& shape);

}  // namespace sorvel

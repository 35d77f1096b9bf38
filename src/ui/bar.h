#pragma once
// The command bar's picture: the dark rounded strip under the face with its
// text, typed text and caret, busy dots, countdown ring and buttons.
#include <cstdint>
#include <optional>

#include "system/canvas.h"
#include "ui/layout.h"

namespace sorvel {

class TextSystem;

// The picture of the bar at the layout's size; none when a side is 0 or the
// width is past the canvas limit.
std::optional<Canvas> draw_command_bar(TextSystem* ts, const BarPart& bar, const BarLayout& layout,
                                       float scale);

// The ring of a question's countdown: a track, and an arc ending at the top
// that reaches back min(countdown, 60) / 60 of a turn.
void draw_countdown_ring(Canvas& canvas, float cx, float cy, std::uint8_t countdown, std::uint32_t colour,
                         float scale);

}  // namespace sorvel

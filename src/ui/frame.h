#pragma once
// One frame of the six windows: the face's motion worked out, each window
// repainted only when what it shows changed, hidden when it shows nothing,
// and the face and bar made click-through while Sorvel's own pointer is
// about to act beneath them.
#include "app_run/ui_state.h"
#include "character/art.h"
#include "ui/layout.h"

namespace sorvel {

void draw_window(UiState& ui, const BarFrame& frame);

// Draws every face and a bar with text once, out of sight. The first drawing
// of text and of each face can take over a second under load, and a frame
// that long during a request is taken for a window that stopped answering,
// so it is paid before any request can start.
void warm_up_drawing(UiState& ui);

// The face's motion for this frame; moves the turning angle, the mood clock
// and the frame clock of the record on.
FaceMotion face_motion(UiState& ui, Mood mood, Instant now);

// The idle face's sway and blink `ms` milliseconds after the start: what
// makes an idle face repaint.
struct IdleLook {
  std::int8_t sway = 0;
  bool blink = false;
  bool operator==(const IdleLook&) const = default;
};
IdleLook idle_look(std::int64_t ms);

}  // namespace sorvel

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

// The face's motion for this frame; moves the turning angle, the mood clock
// and the frame clock of the record on.
FaceMotion face_motion(UiState& ui, Mood mood, Instant now);

}  // namespace sorvel

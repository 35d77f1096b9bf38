#pragma once
// The UI thread's step of each frame outside the demo: the person's input
// taken, the ControlState and the LiveView read once and turned into what
// the face, bar, orb and caption pill show, then drawn.
#include "app_run/ui_state.h"

namespace sorvel {

// False when the person clicked the face's close box.
bool update_bar(UiState& ui);

// Demo sample n (0 to 9) at the face's place, drawn into the windows.
void draw_demo_sample(UiState& ui, unsigned n, Duration elapsed);

}  // namespace sorvel

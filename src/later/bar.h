#pragma once
// Stands in for the bar's frame step and windows until they are built: the
// windows exist but nothing is put into them, the heartbeat is stamped, and
// no typed text reaches the bar. The issue that builds the screen replaces
// this file whole.
#include <string>
#include <vector>

#include "system/platform.h"

namespace sorvel {

struct UiState;

// One frame of the face and bar; false when the person asked the face to
// close.
bool update_bar(UiState& ui);

std::vector<std::string> pump_bar_messages(BarWindows& bars);
// Draws demo sample n (0 to 9) at the face's place.
void draw_demo_sample(UiState& ui, unsigned n, Duration elapsed);

}  // namespace sorvel

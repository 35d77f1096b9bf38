#pragma once
// Stands in for the face and bar drawing until it is built: the windows
// exist but nothing is drawn into them, the heartbeat is stamped, and no
// pointer, click or typed text reaches the bar. The issue that builds the
// bar and face replaces this file whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/platform.h"

namespace sorvel {

struct UiState;

struct FontSystem {
  std::string ui_family;
};
FontSystem make_font_system(std::string ui_family);

// A press on the face or bar that the demo follows until its release.
struct FacePress {
  std::uint8_t hit = 255;
  std::int32_t x = 0, y = 0;
  std::int32_t face_x = 0, face_y = 0;
  bool moved = false;
};

struct BarDrawState {
  std::optional<FacePress> press;
};

// The monitor whose rectangle holds the centre of the 124 x 150 face box at
// (x, y), else the first monitor that holds the origin; none without either.
std::optional<MonitorInfo> monitor_for_face(const Platform& platform, std::int32_t x, std::int32_t y);

// One frame of the face and bar; false when the person asked the face to
// close.
bool update_bar(UiState& ui);

void follow_face_monitor(UiState& ui, Instant now);
std::vector<std::string> pump_bar_messages(BarWindows& bars);
// What lies at a screen point: a bar button 0 to 4, other parts above, 255
// for nothing.
std::uint8_t hit_test_face(const UiState& ui, std::int32_t x, std::int32_t y);
void track_face_pointer(UiState& ui);
// Draws demo sample n (0 to 9) at the face's place.
void draw_demo_sample(UiState& ui, unsigned n, Duration elapsed);

}  // namespace sorvel

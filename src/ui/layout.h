#pragma once
// Where the face and its bar stand: the face kept on its monitor and inside
// its work area, its DPI followed, the pointer tracked for hovering and
// dragging, what lies under a point, the bar's box and buttons for each
// mode, and the record of what one frame shows.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/platform.h"

namespace sorvel {

struct UiState;

enum class HitPart : std::uint8_t {
  StopButton = 0,
  ResumeButton = 1,
  CancelButton = 2,
  ConfirmButton = 3,
  CloseBox = 4,
  FaceCircle = 5,
  BarBody = 6,
  None = 255,
};

// A press on the face or bar, followed until its release. Kind 0: pressed
// without a question shown, 1: with one, 2: no press held.
struct Press {
  std::uint8_t kind = 2;
  std::uint64_t turn = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t face_x = 0, face_y = 0;
  bool dragging = false;
  HitPart part = HitPart::None;
};

struct ButtonBox {
  HitPart part = HitPart::None;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ButtonBox&) const = default;
};

struct BarLayout {
  std::vector<ButtonBox> buttons;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const BarLayout&) const = default;
};


// What one frame shows.
struct CaptionPart {
  std::uint8_t kind = 2;  // plain 0, question 1, none 2
  std::uint64_t turn = 0;
  std::uint8_t countdown = 0;
  std::string text;
  ScreenRect rect;
  bool operator==(const CaptionPart&) const = default;
};
struct BarPart {
  std::string text;
  std::string second_text;
  std::uint16_t think_phase = 0;
  bool with_resume = false;
  std::uint8_t mode = 1;
  std::uint8_t mood = 0;
  std::uint8_t countdown = 0;
  // Mode 5: the number of the question the bar asks.
  std::optional<std::uint64_t> question;
  bool operator==(const BarPart&) const = default;
};
struct OrbPart {
  std::vector<std::pair<std::int32_t, std::int32_t>> trail;
  bool pulse = false;
  float pulse_progress = 0;
  float spin = 0;
  float alpha = 1;
  std::uint8_t kind = 3;
  std::int32_t x = 0, y = 0;
  bool glow = false;
  ScreenRect glow_box;
  std::uint8_t glow_colour = 0;  // 0 amber
  bool operator==(const OrbPart&) const = default;
};
// What was last painted of the bar and the caption pill.
struct PaintedBar {
  BarLayout layout;
  std::uint8_t mode = 0;
  BarPart bar;
};
struct PaintedCaption {
  std::uint8_t kind = 2;  // plain 0, question 1, none 2
  ScreenRect rect;
  std::uint64_t turn = 0;
  std::uint8_t countdown = 0;
  std::string text;
};

struct BarFrame {
  CaptionPart caption;
  std::optional<BarPart> bar;
  std::optional<OrbPart> orb;
  std::uint8_t mood = 0;
  bool operator==(const BarFrame&) const = default;
};

// The monitor for a face whose box has its top left at (x, y): the first
// that holds the centre of the 124 × 120 DIP face box at its own DPI, else
// the one holding (0, 0), else the first listed; none without monitors.
std::optional<MonitorInfo> monitor_for_face(const Platform& platform, std::int32_t x, std::int32_t y);

// Every 1.5 s: the face's monitor, its scale and work area, and the face
// pulled back inside that work area.
void follow_face_monitor(UiState& ui, Duration now);
void track_face_pointer(UiState& ui);
HitPart hit_test_face(const UiState& ui, std::int32_t x, std::int32_t y);

struct BarRequest {
  std::uint8_t mode = 1;
  float text_width = 0;
  bool with_resume = false;
  std::int32_t face_x = 0, face_y = 0;
  std::int32_t area_x = 0, area_width = 0;
  float scale = 1;
  bool keep_right_edge = false;
  std::int32_t painted_right = 0;
};
BarLayout window_size_for_mode(const BarRequest& r);

// The width of a text at a size in bold, one entry remembered; without a
// text system, characters × size × 0.55.
float cached_text_width(UiState& ui, const std::string& text, float size);

}  // namespace sorvel

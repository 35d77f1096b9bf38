#pragma once
// Where a caption pill goes: on its target's monitor, inside the work area,
// beside the target but never over it, and clear of the face, the bar's row,
// the orb's spot and, for a question, the pointer's path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_run/ui_state.h"
#include "live/view.h"

namespace sorvel {

PillPlacement place_caption_pill(UiState& ui, const PillRequest& request);

PillPlacement place_pill(const ScreenRect& target, std::int32_t width, const std::vector<ScreenRect>& avoid,
                         const ScreenRect& area, float scale, bool above_first);

// The work area of the monitor that holds the middle of `target`.
std::optional<ScreenRect> pill_area(UiState& ui, const ScreenRect& target);

// What a pill beside `target` keeps clear of round a face whose top left is
// at (face_x, face_y): the face, the bar's row, and the orb's place at the
// target's far corner unless the target is the orb itself.
std::vector<ScreenRect> pill_avoid(std::int32_t face_x, std::int32_t face_y, float scale,
                                   const ScreenRect& target, bool target_is_orb);

// The question as the pill needs it: its words, its turn, whether it points
// at the pointer's place, and the hint flag for the step hint.
struct PillQuestion {
  std::string text;
  std::uint64_t turn = 0;
  bool at_pointer = false;
  bool hint = false;
};

// The question pill beside the pointer's target, or none (the bar shows the
// question instead).
std::optional<CaptionPart> question_pill(UiState& ui, const PillQuestion& question,
                                         const std::optional<PointerPath>& path, bool background,
                                         std::uint8_t countdown);

// The box a pointer path stands for: its own box when it is at most 600 by
// 200 DIP, else 80 by 40 DIP round its first point.
ScreenRect pointer_target(const PointerPath& path, float scale);

}  // namespace sorvel

#pragma once
// Exact numbers about the screen in real pixels: colours, how far a colour
// reaches from a point, and what is drawn on an area's background. A picture
// a brain gets is scaled and compressed, so it cannot tell these itself.
// Everything here works on the capture it is given and keeps no state.
#include <cstdint>
#include <string>
#include <vector>

#include "hands/tool_call.h"
#include "stage_clock.h"
#include "system/platform.h"

namespace sorvel {

struct MeasureColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const MeasureColour&) const = default;
};

// The report for the places, one line each, or a sentence when the capture
// is empty. A clock, when given, gets the time of each stage of the work.
std::string measure_area(const ScreenCapture& capture, const std::vector<MeasurePlace>& places,
                         StageClock* clock = nullptr);
// One line of text for each place, in order.
std::vector<std::string> measure_picture_area(const std::vector<MeasurePlace>& places,
                                              const ScreenCapture& capture, StageClock* clock = nullptr);
// How many pixels in a row keep within the run tolerance of `reference`,
// walking from `first_offset` steps away from the start in steps of
// (sign × step_x, sign × step_y).
std::int32_t measure_run(std::int32_t start_x, std::int32_t start_y, std::int32_t step_x, std::int32_t step_y,
                         std::int32_t sign, const ScreenCapture& capture, MeasureColour reference,
                         std::int32_t first_offset);

}  // namespace sorvel

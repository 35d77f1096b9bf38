#pragma once
// Show only and Guide: the brain's steps are pointed at on the screen instead
// of done. Each gets a box around its place and a line in the bar; in Guide
// Sorvel then waits for the person's own hands, judging their input from the
// ControlState's ring of recent events. Nothing here sends any input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "act/action.h"
#include "hands/captions.h"
#include "hands/look.h"
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

namespace guide_text {
inline constexpr std::string_view elsewhere = "You clicked somewhere else, so I paused. Ask again to go on.";
inline constexpr std::string_view two_minutes = "Nothing happened for 2 minutes, so I stopped guiding.";
}  // namespace guide_text

// The person's input that the guide waits for.
enum class WatchKind : std::uint8_t { Click, Keys, Scroll, WindowChange, Glance };

// One action shown; in Guide, done by the person. The outcome is the screen
// afterwards (Guide), nothing (Show only), a sentence, or the turn over.
[[nodiscard]] HandsResult<std::optional<TakenPicture>> guide_loop(Hands& hands, std::uint64_t turn,
                                                                  const Action& action,
                                                                  std::optional<std::uint64_t> picture,
                                                                  const std::string& reason,
                                                                  StepCounter counter);
[[nodiscard]] HandsResult<ToolResult> show_steps(Hands& hands, std::uint64_t turn,
                                                 const std::vector<Step>& steps,
                                                 std::optional<std::uint64_t> picture);

// The first window with exactly this id; the ones before it are dropped.
std::optional<OpenWindow> take_named_entry(std::vector<OpenWindow> windows, std::string_view id);

// Whether the person should look twice before doing the step.
bool shown_step_checks_first(const Action& action, std::string_view reason,
                             const std::optional<std::string>& name_under_point, bool messaging_app);

// The box shown around a point: Windows' own rectangle of the thing there
// when it holds the point and is not too big, else a small box around it.
ScreenRect shown_box(std::optional<ScreenRect> element, std::int32_t x, std::int32_t y, std::uint32_t dpi);

}  // namespace sorvel

#pragma once
// The one road from a checked action to the person's mouse and keyboard. An
// action runs only while the screen is what it was decided on: its picture
// among the newest, the same monitors, the same window in front, every point
// on a screen; risky ones after the person's Confirm. Every input step goes
// through the ControlState, so the person's own input wins at once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "act/action.h"
#include "hands/look.h"
#include "hands/turn.h"
#include "live/view.h"

namespace sorvel {

// A rectangle in screen pixels whose pixels must look the same after a
// Confirm as they did before the question.
using CheckArea = ScreenRect;

// What the question is about: an action with points, one whose only risk is
// a sending button, or something without points.
enum class ConfirmKind : std::uint8_t { Points = 0, PointsSendOnly = 1, NoPoints = 2 };

namespace act_text {
inline constexpr std::string_view repeated = "That was asked 4 times in a row. Try something else.";
inline constexpr std::string_view monitors_changed = "The monitors changed. Look again.";
inline constexpr std::string_view screen_changed = "The screen changed. Look again.";
inline constexpr std::string_view elevated = "That window runs as administrator, so I cannot use it.";
inline constexpr std::string_view no_screen = "There is no screen at that point.";
inline constexpr std::string_view changed_meanwhile = "The screen changed, so I did not do it.";
inline constexpr std::string_view another_front = "Another window came to the front, so I stopped there.";
inline constexpr std::string_view window_refused = "Windows did not let me do that to the window.";
inline constexpr std::string_view click_window_first = "Click the window you mean first, then ask again.";
inline constexpr std::string_view could_not_go_back = "I could not go back to your window.";
inline constexpr std::string_view look_first = "Look first.";
inline constexpr std::string_view page_too_old = "That picture is too old. Look again.";
}  // namespace act_text

// The front window as an earlier query of the same step saw it, given to a
// later check when nothing was sent and no window was moved in between, so
// that the check does not ask Windows again for what cannot have changed.
struct KnownFront {
  std::optional<WindowInfo> window;
};

[[nodiscard]] HandsDone act_on_screen(ControlState& control, std::uint64_t turn, const ActRequest& request,
                                      ActPace pace, const std::optional<KnownFront>& known = std::nullopt);
// The picture after the action once the screen is still; none when it could
// not be taken.
[[nodiscard]] HandsResult<std::optional<TakenPicture>> act_and_look(
    ControlState& control, std::uint64_t turn, const ActRequest& request,
    const std::optional<KnownFront>& known = std::nullopt);
[[nodiscard]] HandsDone repeat_guard(ControlState& control, std::uint64_t turn, const ActionSummary& summary);
// A fraction of the picture's monitor as a screen pixel: truncated, the
// fraction 1 kept on the last column or row.
std::int32_t picture_pixel(float fraction, std::int32_t start, std::int32_t size);
[[nodiscard]] Result<std::vector<PixelPoint>> points_to_screen(const PictureRecord& record,
                                                               const Action& action);
[[nodiscard]] HandsDone show_action_path(ControlState& control, std::uint64_t turn,
                                         const std::vector<PixelPoint>& points);
[[nodiscard]] HandsDone confirm_on_screen(ControlState& control, std::uint64_t turn,
                                          const PictureRecord& record, std::string_view question,
                                          ConfirmKind kind, std::span<const CheckArea> areas);
[[nodiscard]] HandsDone perform_action(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                                       const Action& action, const std::vector<PixelPoint>& points,
                                       ActPace pace);
// A Confirm about something that is not an action on the screen.
[[nodiscard]] HandsDone confirm_at_pointer(ControlState& control, std::uint64_t turn,
                                           std::string_view question);
// Brings the person's window back when one of Sorvel's own is in front. When
// it left the front as it was, `seen` (when given) is set to what it saw there.
[[nodiscard]] HandsDone back_to_user_window(ControlState& control, std::uint64_t turn,
                                            std::optional<KnownFront>* seen = nullptr);
[[nodiscard]] Result<PictureRecord> check_page_picture_age(PagePictures& pages,
                                                           std::optional<std::uint64_t> picture);

// One input step through the ControlState.
[[nodiscard]] HandsDone send_step(ControlState& control, std::uint64_t turn, const InputAction& step);

}  // namespace sorvel

#pragma once
// Asking the person to Confirm a risky step, in every way of working: the
// question goes to the window through the LiveLink and the ControlState waits
// in the confirming phase until the person answers, the deadline passes or
// the turn ends.
#include <cstdint>
#include <string_view>

#include "live/control.h"
#include "result.h"

namespace sorvel {

enum class ConfirmOutcome : std::uint8_t { Confirmed, Ended };

// `marker` other than 0 keeps the pointer path beside the question; `click`
// other than 0 lets the Tab gesture confirm it (never in Background). Gives
// Confirmed, Ended when the turn is over (paused at the deadline, stopped,
// taken over), or a sentence for the brain.
[[nodiscard]] Result<ConfirmOutcome> ask_confirm(ControlState& control, std::uint64_t turn,
                                                 std::string_view question, std::uint8_t marker,
                                                 std::uint8_t click);

namespace confirm_text {
inline constexpr std::string_view no_button =
    "This needs your Confirm, and there is no Confirm button yet, so I will not do it.";
inline constexpr std::string_view not_shown = "I could not show my window, so I stopped.";
inline constexpr std::string_view taken_back = "The request was taken back.";
}  // namespace confirm_text

}  // namespace sorvel

#pragma once
// Where every tool call of a brain or an outside assistant ends: the turn is
// checked, failures are counted, what the turn's way does not allow is
// refused, and the call goes to the look answers, the action runner, the
// step runner, the window's drawings or the showing and Background modes.
#include <cstdint>
#include <optional>
#include <string>

#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

namespace executor_text {
inline constexpr std::string_view hand_over =
    "Not done. This is too hard for the quick model, so a stronger model takes over now. Do nothing more: "
    "answer "
    "only \"Handing over.\"";
inline constexpr std::string_view three_bad = "The brain asked for things I cannot do, 3 times in a row.";
inline constexpr std::string_view not_yours = "Not done. That is not yours to use.";
}  // namespace executor_text

// The result for the brain, or TurnOver: the caller then stops asking the
// brain for this turn.
[[nodiscard]] HandsResult<ToolResult> run_tool_call(Hands& hands, std::uint64_t turn,
                                                    Result<ToolRequest> call);

[[nodiscard]] HandsResult<ToolResult> after_action_look(Hands& hands, std::uint64_t turn, Action action,
                                                        std::optional<std::uint64_t> picture,
                                                        std::string reason);
[[nodiscard]] HandsResult<ToolResult> shown_step_answer(Hands& hands, std::uint64_t turn,
                                                        const Action& action,
                                                        std::optional<std::uint64_t> picture,
                                                        const std::string& reason);

}  // namespace sorvel

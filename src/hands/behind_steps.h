#pragma once
// A list of steps from one act call, done one after the other in Sorvel's own
// Chrome window. The page is read again after each step (without a picture,
// which only the final answer or a failure carries), so a click by name always
// goes to where the thing is now.
#include <cstdint>
#include <optional>
#include <vector>

#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

[[nodiscard]] HandsResult<ToolResult> run_background_steps(Hands& hands, std::uint64_t turn,
                                                           std::vector<Step> steps,
                                                           std::optional<std::uint64_t> picture);

}  // namespace sorvel

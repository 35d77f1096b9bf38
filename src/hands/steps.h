#pragma once
// A list of up to 50 steps from one act call, done in order on the picture
// they were decided on, with one answer at the end. Most steps run without a
// look after them; the runner looks only where a later step or a check needs
// it, and stops as soon as the window the points belong to changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hands/look.h"
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

[[nodiscard]] HandsResult<ToolResult> run_steps(Hands& hands, std::uint64_t turn, std::vector<Step> steps,
                                                std::optional<std::uint64_t> picture);

[[nodiscard]] Result<std::size_t> find_thing_by_name(std::string_view name,
                                                     const std::vector<UiElement>& things);
// "Step 1 done. ", "Steps 1 to 2 done. " and so on before step k; nothing before the first.
std::string done_prefix(std::size_t k);
// With one decimal, as the answers give times.
std::string seconds_since(const Platform& platform, Instant start);
bool expect_holds(std::string_view expect, const PictureRecord& picture, const ThingList& list);
bool all_words_in(const std::vector<std::string>& words, std::string_view text);
bool thing_named(const std::vector<UiElement>& things, std::size_t index,
                 const std::vector<std::string>& wanted);

}  // namespace sorvel

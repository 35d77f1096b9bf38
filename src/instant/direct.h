#pragma once
// The word side of a direct action: loose word comparison and the pick of
// the one thing in the front window that some words name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// Equal, or equal once a final "s" is dropped from each word longer than 3
// bytes: files matches file, bus stays bus.
bool same_word(std::string_view a, std::string_view b);

// The index of the one tab, link, button, menu, list or tree item that the
// words name; none when they fit no thing or more than one.
std::optional<std::size_t> run_direct_action(const std::vector<std::string>& words,
                                             const std::vector<UiElement>& elements);

}  // namespace sorvel

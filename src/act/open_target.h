#pragma once
// What Sorvel may open: a web address, an app by the name the Start menu shows,
// or a Start-menu entry's app id. Every opener asks here first, so a brain's
// argument can never become a path, an option or a non-web scheme.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// Nothing when the target may be opened, else one sentence for the person.
std::optional<std::string> check_open_target(const OpenTarget& target);

// The openable entries of the Start-apps list text (one "name<TAB>app id" a
// line), in line order: the name in full lower case and its target.
std::vector<std::pair<std::string, OpenTarget>> start_app_names(std::string_view list_text);

}  // namespace sorvel

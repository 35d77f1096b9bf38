#pragma once
// `sorvel windows`: the open windows as Sorvel lists them to a brain, the one
// in front and the minimized ones marked.
#include <string>

#include "console.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// One line of the list, without its line feed: the state word in 10 columns,
// the app name in 20, then the title; longer words push the rest along.
std::string open_window_line(const OpenWindow& window);

// Prints one line a window, top of the z-order first. Always succeeds.
[[nodiscard]] Done windows_command(const Platform& platform, Console& console);

}  // namespace sorvel

#pragma once
// The spine of the assistant: claims the single instance, builds the shared
// state, starts the windows, voice, stores, door, workers and window page,
// runs the UI loop on the calling thread, and stops everything in order.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_mode.h"
#include "console.h"
#include "result.h"
#include "said_log.h"
#include "system/platform.h"

namespace sorvel {

// `program` is Sorvel's own program file, when it is known (the voice
// workers start it again). Quiet ends (a running copy was signalled or
// woken) are successes.
[[nodiscard]] Done run_app(const AppMode& mode, bool toggle, PlatformPtr platform, Console& console,
                           std::optional<std::filesystem::path> program);

// What `do` prints at its end: each said-log line, oldest first.
std::string exchange_text(const std::vector<SaidLine>& lines);

}  // namespace sorvel

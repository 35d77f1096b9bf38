#pragma once
// How the window page opens in Edge when Sorvel cannot host it itself.
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// Edge in app mode with Sorvel's own profile, at 60,60 from the monitor that
// holds the point (0, 0) when there is one.
std::vector<std::string> edge_arguments(const std::string& page_address, const std::filesystem::path& profile,
                                        const Result<std::vector<MonitorInfo>>& monitors);

}  // namespace sorvel

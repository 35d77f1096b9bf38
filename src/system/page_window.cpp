#include "system/page_window.h"

#include <fmt/format.h>

#include "system/files.h"

namespace sorvel {

std::vector<std::string> edge_arguments(const std::string& page_address, const std::filesystem::path& profile,
                                        const Result<std::vector<MonitorInfo>>& monitors) {
  std::vector<std::string> args = {"--app=" + page_address,
                                   "--user-data-dir=" + path_to_utf8(profile),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--hide-crash-restore-bubble",
                                   "--disable-extensions",
                                   "--disable-sync",
                                   "--disable-background-networking",
                                   "--disable-background-timer-throttling",
                                   "--disable-renderer-backgrounding",
                                   "--window-size=1080,760"};
  if (monitors) {
    for (const MonitorInfo& m : *monitors) {
      const ScreenRect& r = m.rect;
      const bool holds_origin = r.x <= 0 && r.y <= 0 && static_cast<std::int64_t>(r.x) + r.width >= 1 &&
                                static_cast<std::int64_t>(r.y) + r.height >= 1;
      if (!holds_origin) continue;
      args.push_back(fmt::format("--window-position={},{}", static_cast<std::int64_t>(r.x) + 60,
                                 static_cast<std::int64_t>(r.y) + 60));
      break;
    }
  }
  return args;
}

}  // namespace sorvel

#pragma once
// The Start-menu apps and opening an app by name. What needs Windows itself
// (PowerShell, the shell's opener, the environment's folders) comes in as
// arguments, so the rules are the same wherever they run.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The last non-empty Start-apps list. The lock is held only to copy the list
// in or out, never while PowerShell runs.
class StartAppsCache {
 public:
  std::vector<StartApp> copy() const;
  void replace(const std::vector<StartApp>& apps);

 private:
  mutable std::mutex lock_;
  std::vector<StartApp> apps_;
};

// The process's one cache.
StartAppsCache& start_apps_cache();

// The entries of the Start apps script's output; a non-empty list replaces
// the cache. A failed run counts as no output.
std::vector<StartApp> list_start_apps(StartAppsCache& cache, const Result<std::string>& script_output);

struct AppOpener {
  // APPDATA's and PROGRAMDATA's Start Menu\Programs, in that order.
  std::vector<std::filesystem::path> shortcut_folders;
  // The Windows folder, when SystemRoot is set.
  std::optional<std::filesystem::path> system_root;
  StartAppsCache* cache = nullptr;
  // Runs the Start apps script and lists its apps (filling the cache).
  std::function<std::vector<StartApp>()> list_apps;
  // Opens the text with the shell's "open" verb; the shell's result code.
  std::function<std::intptr_t(const std::string& text)> shell_open;
};

// The text the shell is given for the target, or why there is none.
[[nodiscard]] Result<std::string> text_to_open(const OpenTarget& target, const AppOpener& opener);

[[nodiscard]] Done open_app_by_name(const OpenTarget& target, const AppOpener& opener);

}  // namespace sorvel

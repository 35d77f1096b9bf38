#include "system/start_apps.h"

#include "act/open_target.h"
#include "instant/files.h"
#include "system/files.h"
#include "unicode.h"

namespace sorvel {

std::vector<StartApp> StartAppsCache::copy() const {
  std::lock_guard g(lock_);
  return apps_;
}

void StartAppsCache::replace(const std::vector<StartApp>& apps) {
  std::lock_guard g(lock_);
  apps_ = apps;
}

StartAppsCache& start_apps_cache() {
  static StartAppsCache cache;
  return cache;
}

std::vector<StartApp> list_start_apps(StartAppsCache& cache, const Result<std::string>& script_output) {
  std::vector<StartApp> apps;
  for (auto& [name, target] : start_app_names(script_output ? *script_output : std::string()))
    apps.push_back(StartApp{std::move(name), std::move(target)});
  if (!apps.empty()) cache.replace(apps);
  return apps;
}

namespace {

std::optional<std::filesystem::path> built_in_tool(const std::string& name,
                                                   const std::optional<std::filesystem::path>& root) {
  if (!root) return std::nullopt;
  std::filesystem::path file;
  if (name == "explorer") {
    file = *root / path_from_utf8("explorer.exe");
  } else if (name == "calc" || name == "mspaint" || name == "notepad") {
    file = *root / path_from_utf8("System32") / path_from_utf8(name + ".exe");
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  return file;
}

std::optional<std::string> entry_in(const std::vector<StartApp>& apps, const std::string& wanted) {
  for (const StartApp& app : apps)
    if (app.name == wanted && app.target.kind == OpenTarget::Kind::Entry)
      return "shell:AppsFolder\\" + app.target.text;
  return std::nullopt;
}

}  // namespace

Result<std::string> text_to_open(const OpenTarget& target, const AppOpener& opener) {
  if (auto refused = check_open_target(target)) return fail(*refused);
  switch (target.kind) {
    case OpenTarget::Kind::Website:
      return target.text;
    case OpenTarget::Kind::Entry:
      return "shell:AppsFolder\\" + target.text;
    case OpenTarget::Kind::App:
      break;
  }
  const std::string wanted = to_lower(target.text);
  for (const auto& folder : opener.shortcut_folders)
    if (auto shortcut = walk_folder_files(folder, wanted, 0)) return path_to_utf8(*shortcut);
  if (auto tool = built_in_tool(wanted, opener.system_root)) return path_to_utf8(*tool);
  std::vector<StartApp> apps = opener.cache ? opener.cache->copy() : std::vector<StartApp>{};
  if (apps.empty() && opener.list_apps) apps = opener.list_apps();
  if (auto entry = entry_in(apps, wanted)) return *entry;
  return fail("I found no app with that name.");
}

Done open_app_by_name(const OpenTarget& target, const AppOpener& opener) {
  auto text = text_to_open(target, opener);
  if (!text) return fail(text.error());
  if (opener.shell_open(*text) > 32) return done();
  // Explorer answers with an error code even when its window opened.
  if (text->ends_with("explorer.exe")) return done();
  return fail("Windows could not open that.");
}

}  // namespace sorvel

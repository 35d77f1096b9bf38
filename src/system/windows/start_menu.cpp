// The Start-menu apps through PowerShell, and opening an app by name through
// the shell.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include "system/env.h"
#include "system/files.h"
#include "system/powershell_scripts.h"
#include "system/start_apps.h"
#include "system/windows/powershell.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

std::vector<StartApp> list_apps_now() {
  return list_start_apps(start_apps_cache(), run_powershell(start_apps_script, {}));
}

std::intptr_t shell_open(const std::string& text) {
  // Shell links and "shell:" names need COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = to_wide(text);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<std::intptr_t>(result);
}

}  // namespace

std::vector<StartApp> WindowsPlatform::start_menu_apps() const {
  return list_apps_now();
}

Done WindowsPlatform::open_app_by_name(const OpenTarget& target) const {
  AppOpener opener;
  for (const char* variable : {"APPDATA", "PROGRAMDATA"}) {
    if (auto folder = env_var(variable))
      opener.shortcut_folders.push_back(path_from_utf8(*folder) / L"Microsoft" / L"Windows" / L"Start Menu" /
                                        L"Programs");
  }
  if (auto root = env_var("SystemRoot")) opener.system_root = path_from_utf8(*root);
  opener.cache = &start_apps_cache();
  opener.list_apps = list_apps_now;
  opener.shell_open = shell_open;
  return sorvel::open_app_by_name(target, opener);
}

}  // namespace sorvel

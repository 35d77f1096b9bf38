// Starting with Windows, telling Chrome where the add-on's host is, and
// starting Chrome for background work.
#include <windows.h>

#include <vector>

#include "system/env.h"
#include "system/files.h"
#include "system/program.h"
#include "system/windows/child.h"
#include "system/windows/registry.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

constexpr char run_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char run_value[] = "Sorvel";

bool write_hkcu_string(const std::string& subkey, const std::string& value_name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring data = to_wide(text);
  const std::wstring name = to_wide(value_name);
  const LONG written = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(data.c_str()),
                                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> read_hkcu_string(const std::string& subkey, const std::string& value_name) {
  const std::wstring key = to_wide(subkey);
  const std::wstring name = to_wide(value_name);
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ,
                   nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::size_t units = size < 2 ? 0 : size / 2 - 1;
  units = std::min<std::size_t>(units, std::size(buffer));
  return from_wide(std::wstring_view(buffer, units));
}

std::optional<std::string> autostart_command() {
  auto program = own_program_path();
  if (!program) return std::nullopt;
  return "conhost.exe --headless \"" + path_to_utf8(*program) + "\" app";
}

bool WindowsPlatform::starts_with_windows() const {
  auto stored = read_hkcu_string(run_key, run_value);
  if (!stored) return false;
  auto command = autostart_command();
  return command && *stored == *command;
}

Done WindowsPlatform::set_start_with_windows(bool on) const {
  if (on) {
    auto command = autostart_command();
    if (!command) return fail("I cannot tell where I am installed.");
    if (!write_hkcu_string(run_key, run_value, *command))
      return fail("Windows did not let me start with it.");
    return done();
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(run_key).c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, to_wide(run_value).c_str());
    RegCloseKey(key);
  }
  if (read_hkcu_string(run_key, run_value)) return fail("Windows did not let me turn that off.");
  return done();
}

Done WindowsPlatform::register_addon_host(const std::string& host_name,
                                          const std::filesystem::path& manifest) const {
  const std::string key = "Software\\Google\\Chrome\\NativeMessagingHosts\\" + host_name;
  const std::string text = from_wide(manifest.native());
  if (read_hkcu_string(key, "") == text) return done();
  if (!write_hkcu_string(key, "", text)) return fail("Windows did not let me tell Chrome about the add-on.");
  return done();
}

namespace {

// Where Chrome's installer told Windows the program is: the App Paths entry's
// default value, environment references expanded, quotes round it dropped.
std::optional<std::filesystem::path> chrome_app_path(HKEY root) {
  constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  // Asking for REG_SZ alone takes a REG_EXPAND_SZ too, expanded: naming that
  // type as well is refused unless expansion is turned off.
  if (RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring_view text(buffer, std::min<std::size_t>(size < 2 ? 0 : size / 2 - 1, std::size(buffer)));
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace

std::optional<std::filesystem::path> find_chrome() {
  std::vector<std::filesystem::path> candidates;
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    if (auto folder = env_var(variable))
      candidates.push_back(path_from_utf8(*folder) / L"Google" / L"Chrome" / L"Application" / L"chrome.exe");
  }
  // Chrome installed in a folder of the person's choosing is known only to
  // the registry; the user's entry comes first, as the shell takes it.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto path = chrome_app_path(root)) candidates.push_back(std::move(*path));
  }
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Done WindowsPlatform::start_chrome() const {
  auto chrome = find_chrome();
  if (!chrome) return fail("Chrome is not installed.");
  ChildSpec spec;
  spec.program = *chrome;
  spec.args = {"--no-startup-window"};
  // Chrome outlives Sorvel: no console, not in the child job, not waited for.
  spec.creation_flags = DETACHED_PROCESS;
  if (!start_child(spec)) return fail("Chrome did not start.");
  return done();
}

}  // namespace sorvel

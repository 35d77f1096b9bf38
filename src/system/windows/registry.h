#pragma once
// Text values under HKEY_CURRENT_USER, and the command Windows runs at sign-in.
#include <filesystem>
#include <optional>
#include <string>

namespace sorvel {

// The REG_SZ value (empty name: the default value), at most 1023 characters;
// none when missing, of another type or longer.
std::optional<std::string> read_hkcu_string(const std::string& subkey, const std::string& value_name);

// conhost.exe --headless "<this program>" app; none when the program cannot
// tell its own path.
std::optional<std::string> autostart_command();

// The first chrome.exe file under ProgramFiles, ProgramFiles(x86), then
// LOCALAPPDATA, then where Chrome's App Paths entry names it (the user's,
// then the machine's).
std::optional<std::filesystem::path> find_chrome();

}  // namespace sorvel

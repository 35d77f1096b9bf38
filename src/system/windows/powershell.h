#pragma once
// Asking Windows through PowerShell, for what has no simple system call. The
// scripts are the fixed texts of system/powershell_scripts.h; values go only
// into SORVEL_* variables of the PowerShell process.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "system/windows/child.h"

namespace sorvel {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// SystemRoot (C:\Windows when unset) joined with PowerShell's own folder.
std::filesystem::path powershell_program();

// The PowerShell process for the script, not yet started: no profile, no
// questions, the prologue before the script as one argument, no console.
ChildSpec powershell_command(std::string_view script, const EnvPairs& env);

// PowerShell's standard output as UTF-8 (U+FFFD for bad bytes), whatever its
// exit code: the caller judges what the script printed. Waits without a time
// limit; only a start or wait that failed is a failure.
[[nodiscard]] Result<std::string> run_powershell(std::string_view script, const EnvPairs& env);

// Runs a zip or unzip script with SORVEL_FROM and SORVEL_TO, asking `stop`
// every 20 ms; a stop kills PowerShell and answers "Stopped.".
[[nodiscard]] Done run_zip_script(std::string_view script, const std::string& from,
                                  const std::filesystem::path& to, const std::function<bool()>& stop);

}  // namespace sorvel

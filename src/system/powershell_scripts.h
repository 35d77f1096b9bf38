#pragma once
// Every PowerShell script Sorvel runs. Values never go into a script's text:
// each reaches it only as an environment variable SORVEL_*, which the script
// reads, so no value can change what a script does.
#include <array>
#include <string_view>

namespace sorvel {

// Every error stops the script, progress output stays hidden, and the output
// comes as UTF-8.
inline constexpr std::string_view powershell_prologue =
    "$ErrorActionPreference = 'Stop'; $ProgressPreference = 'SilentlyContinue'; "
    "[Console]::OutputEncoding = [Text.Encoding]::UTF8; ";

// One line per app: its name, a tab, its app id.
inline constexpr std::string_view start_apps_script =
    "Get-StartApps | ForEach-Object { $_.Name + \"`t\" + $_.AppID }";

// SORVEL_WINDOW: the Explorer window's handle in decimal.
inline constexpr std::string_view window_selection_script =
    "(New-Object -ComObject Shell.Application).Windows() | Where-Object { $_.HWND -eq "
    "[int64]$env:SORVEL_WINDOW } | "
    "ForEach-Object { $items = @($_.Document.SelectedItems() | ForEach-Object { $_.Path }); if "
    "($items.Count) { ''; "
    "$items } }";

inline constexpr std::string_view desktop_selection_script =
    "$window = 0; (New-Object -ComObject Shell.Application).Windows().FindWindowSW(0, 0, 8, [ref]$window, "
    "1).Document.SelectedItems() | ForEach-Object { $_.Path }";

// SORVEL_NAME: a value name of the User Shell Folders key.
inline constexpr std::string_view known_folder_script =
    "(Get-ItemProperty 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    "Folders').$env:SORVEL_NAME";

// SORVEL_FROM: the paths to pack, one a line; SORVEL_TO: the zip to make.
inline constexpr std::string_view zip_script =
    "Compress-Archive -LiteralPath ($env:SORVEL_FROM -split \"`n\") -DestinationPath $env:SORVEL_TO";

// SORVEL_FROM: the zip; SORVEL_TO: the folder to unpack into.
inline constexpr std::string_view unzip_script =
    "Add-Type -AssemblyName System.IO.Compression.FileSystem; "
    "[IO.Compression.ZipFile]::ExtractToDirectory($env:SORVEL_FROM, $env:SORVEL_TO)";

// Each of the above, for the checks every script must pass.
inline constexpr std::array<std::string_view, 7> powershell_scripts = {powershell_prologue,
                                                                       start_apps_script,
                                                                       window_selection_script,
                                                                       desktop_selection_script,
                                                                       known_folder_script,
                                                                       zip_script,
                                                                       unzip_script};

}  // namespace sorvel

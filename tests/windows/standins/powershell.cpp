// A stand-in for Windows PowerShell, which Wine lacks (its powershell.exe
// prints nothing). It checks the command line Sorvel builds, knows each of
// Sorvel's scripts by its exact text, records the script and the SORVEL_*
// variables in PS_STANDIN_DIR\record-N.txt, and answers as the test set up:
// NAME.out is printed, NAME.code is the exit code, with NAME.makes it
// creates the file SORVEL_TO names (a zip begun), and with NAME.wait it
// writes NAME.waiting and waits until it is killed.
// Exit 64: the arguments are not as Sorvel builds them; 65: an unknown script.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "standin_common.h"

namespace {

const char* const prologue =
    "$ErrorActionPreference = 'Stop'; $ProgressPreference = 'SilentlyContinue'; "
    "[Console]::OutputEncoding = [Text.Encoding]::UTF8; ";

struct Known {
  const char* name;
  const char* text;
};

const Known scripts[] = {
    {"start-apps", "Get-StartApps | ForEach-Object { $_.Name + \"`t\" + $_.AppID }"},
    {"window-selection",
     "(New-Object -ComObject Shell.Application).Windows() | Where-Object { $_.HWND -eq "
     "[int64]$env:SORVEL_WINDOW } | "
     "ForEach-Object { $items = @($_.Document.SelectedItems() | ForEach-Object { $_.Path }); if "
     "($items.Count) { ''; "
     "$items } }"},
    {"desktop-selection",
     "$window = 0; (New-Object -ComObject Shell.Application).Windows().FindWindowSW(0, 0, 8, [ref]$window, "
     "1).Document.SelectedItems() | ForEach-Object { $_.Path }"},
    {"known-folder",
     "(Get-ItemProperty 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
     "Folders').$env:SORVEL_NAME"},
    {"zip", "Compress-Archive -LiteralPath ($env:SORVEL_FROM -split \"`n\") -DestinationPath $env:SORVEL_TO"},
    {"unzip",
     "Add-Type -AssemblyName System.IO.Compression.FileSystem; "
     "[IO.Compression.ZipFile]::ExtractToDirectory($env:SORVEL_FROM, $env:SORVEL_TO)"},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = standin::wide(standin::env(L"PS_STANDIN_DIR"));
  if (folder.empty()) return 63;
  std::string record;
  const bool arguments_ok = argc == 5 && std::wstring(argv[1]) == L"-NoProfile" &&
                            std::wstring(argv[2]) == L"-NonInteractive" &&
                            std::wstring(argv[3]) == L"-Command";
  std::string command = argc == 5 ? standin::narrow(argv[4]) : std::string();
  if (!arguments_ok || command.rfind(prologue, 0) != 0) {
    standin::write_record(folder, "arguments wrong\n");
    return 64;
  }
  const std::string script = command.substr(std::string(prologue).size());
  const char* name = nullptr;
  for (const Known& k : scripts)
    if (script == k.text) name = k.name;
  record += std::string("script ") + (name ? name : "unknown") + "\n";
  std::vector<std::string> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::string entry = standin::narrow(p);
      if (entry.rfind("SORVEL_", 0) != 0) continue;
      const std::size_t eq = entry.find('=');
      vars.push_back("env " + entry.substr(0, eq) + " " + standin::hex(entry.substr(eq + 1)) + "\n");
    }
    FreeEnvironmentStringsW(block);
  }
  std::sort(vars.begin(), vars.end());
  for (const auto& v : vars) record += v;
  record += std::string("leaked ") + standin::holds_handle(standin::env(L"STANDIN_WATCHED_HANDLE")) + "\n";
  standin::write_record(folder, record);
  if (!name) return 65;

  const std::wstring base = folder + L"\\" + standin::wide(name);
  std::string text;
  if (standin::read_file(base + L".out", text)) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  }
  if (standin::read_file(base + L".makes", text)) {
    HANDLE made = CreateFileW(standin::wide(standin::env(L"SORVEL_TO")).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      DWORD put = 0;
      WriteFile(made, "PK", 2, &put, nullptr);
      CloseHandle(made);
    }
  }
  if (standin::read_file(base + L".wait", text)) {
    HANDLE mark =
        CreateFileW((base + L".waiting").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(mark);
    Sleep(INFINITE);
  }
  if (standin::read_file(base + L".code", text)) return std::atoi(text.c_str());
  return 0;
}

#pragma once
// Our stand-in Chrome as the tests meet it: placed where the person's own copy
// lies, what it got from Sorvel read back from its add-on log, and ended with
// the host it started by the ids it logged (Chrome runs outside Sorvel's job).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "system/files.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// Wine gives every program its own ProgramFiles, whatever the parent set, so
// the copy goes under the local data folder.
inline void place_stand_in_chrome(const std::filesystem::path& local_data) {
  const std::filesystem::path place = local_data / L"Google" / L"Chrome" / L"Application";
  std::filesystem::create_directories(place);
  std::filesystem::copy_file(beside_this_program(L"standin_chrome.exe"), place / L"chrome.exe");
}

// The messages Sorvel sent the stand-in's add-on, parsed, in order.
inline std::vector<nlohmann::json> add_on_requests(const std::filesystem::path& log_file) {
  const std::string log = read_whole_file(log_file).value_or("");
  std::vector<nlohmann::json> out;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("from host ")) out.push_back(nlohmann::json::parse(line.substr(10), nullptr, false));
  }
  return out;
}

inline void end_logged_chrome(const std::filesystem::path& log_file) {
  const std::string log = read_whole_file(log_file).value_or("");
  unsigned long pids[2] = {};
  if (std::sscanf(log.c_str(), "pids %lu %lu", &pids[0], &pids[1]) != 2) return;
  for (unsigned long pid : pids) {
    if (pid == 0) continue;
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
      TerminateProcess(p, 99);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
  }
}

}  // namespace sorvel::testing

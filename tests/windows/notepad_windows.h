#pragma once
// Telling the notepad windows a test made from those that were there before.
#include <windows.h>

#include <set>
#include <string>

#include "system/platform.h"
#include "system/windows/unique_handle.h"

namespace sorvel::testing {

inline std::set<std::string> notepad_windows(const Platform& p) {
  std::set<std::string> ids;
  for (const auto& w : p.list_open_windows())
    if (w.app == "notepad") ids.insert(w.id);
  return ids;
}

// Waits for a notepad window that was not there before, then ends its process.
inline bool new_notepad_shows_and_ends(const Platform& p, const std::set<std::string>& before) {
  for (int i = 0; i < 500; ++i) {
    for (const auto& id : notepad_windows(p)) {
      if (before.count(id)) continue;
      DWORD pid = 0;
      GetWindowThreadProcessId(reinterpret_cast<HWND>(std::stoull(id)), &pid);
      UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (process) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 5000);
      }
      return true;
    }
    Sleep(20);
  }
  return false;
}

}  // namespace sorvel::testing

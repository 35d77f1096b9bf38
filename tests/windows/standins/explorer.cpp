// A stand-in for Explorer, placed under a temporary SystemRoot so that no
// real Explorer window opens in a test. It records in
// EXPLORER_STANDIN_DIR\record-N.txt its own path and its whole command line
// after the program, exactly as it came.
#include <windows.h>

#include <string>

#include "standin_common.h"

int wmain() {
  const std::wstring folder = standin::wide(standin::env(L"EXPLORER_STANDIN_DIR"));
  if (folder.empty()) return 63;
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring line = GetCommandLineW();
  // Past the program, quoted or not, and the one space after it.
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    at = line.find(L' ');
    if (at == std::wstring::npos) at = line.size();
  }
  if (at < line.size() && line[at] == L' ') ++at;
  standin::write_record(folder, "path " + standin::narrow(self, static_cast<int>(n)) + "\nline " +
                                    standin::narrow(line.substr(at).c_str()) + "\n");
  return 0;
}

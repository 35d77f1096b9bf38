// A stand-in for Chrome, which Wine lacks. It records in
// CHROME_STANDIN_DIR\record-N.txt its own path, its arguments, what its
// standard handles are, whether it has a console, whether it is in a job and
// whether it holds the handle named by STANDIN_WATCHED_HANDLE; then it waits
// a moment, as Chrome would go on running.
#include <windows.h>

#include <string>

#include "standin_common.h"

namespace {

const char* kind_of(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "other";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = standin::wide(standin::env(L"CHROME_STANDIN_DIR"));
  if (folder.empty()) return 63;
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::string record = "path " + standin::narrow(self, static_cast<int>(n)) + "\n";
  record += "argc " + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg " + standin::narrow(argv[i]) + "\n";
  record += std::string("stdin ") + kind_of(STD_INPUT_HANDLE) + "\n";
  record += std::string("stdout ") + kind_of(STD_OUTPUT_HANDLE) + "\n";
  record += std::string("stderr ") + kind_of(STD_ERROR_HANDLE) + "\n";
  record += std::string("console ") + (GetConsoleWindow() ? "yes" : "no") + "\n";
  record += std::string("job ") + standin::in_any_job() + "\n";
  record += std::string("leaked ") + standin::holds_handle(standin::env(L"STANDIN_WATCHED_HANDLE")) + "\n";
  standin::write_record(folder, record);
  Sleep(300);
  return 0;
}

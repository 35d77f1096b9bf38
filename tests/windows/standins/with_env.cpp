// Starts a program with some variables set, for tests that start Windows
// programs from Linux: Wine sets the profile's own APPDATA, ProgramFiles and
// the like in a program started from outside, whatever the caller passed,
// but a Windows parent's variables reach its child as they are.
// Use: standin_with_env NAME=VALUE... -- PROGRAM [ARGUMENTS...]
// Ends with the program's exit code once it has ended.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
    const std::wstring pair = argv[i];
    const std::size_t equals = pair.find(L'=');
    if (equals == std::wstring::npos || equals == 0) return 120;
    SetEnvironmentVariableW(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
  }
  if (i + 1 >= argc) return 121;
  std::wstring line;
  for (int k = i + 1; k < argc; ++k) {
    if (!line.empty()) line += L' ';
    line += L'"' + std::wstring(argv[k]) + L'"';
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[i + 1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return 122;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 123;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

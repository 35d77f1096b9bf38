// A child that starts a child of its own, for the tests of the jobs a child
// is kept in. Started with "wait" it is that grandchild: it does nothing
// until it is ended. Otherwise, as the first thing it does, it starts the
// grandchild (itself with "wait"), writes the grandchild's process id and a
// line feed to its output, then lives until its input ends. The grandchild
// gets no handle of the child's, so it lives on whatever becomes of it.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"wait") {
    Sleep(INFINITE);
    return 0;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" wait";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return 2;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const std::string pid = std::to_string(pi.dwProcessId) + "\n";
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
  char buf[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  return 0;
}

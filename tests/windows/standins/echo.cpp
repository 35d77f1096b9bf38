// A child that sends back what it reads, for tests of the helper children:
// every byte of standard input goes to standard output until the input ends.
// With the argument "folder" it first writes its working folder and a line
// feed.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD put = 0;
  if (argc > 1 && std::wstring(argv[1]) == L"folder") {
    wchar_t here[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
    char text[MAX_PATH * 4];
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, here, static_cast<int>(n), text, sizeof text, nullptr, nullptr);
    text[bytes++] = '\n';
    WriteFile(out, text, static_cast<DWORD>(bytes), &put, nullptr);
  }
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    if (!WriteFile(out, buf, got, &put, nullptr)) return 1;
  }
  return 0;
}

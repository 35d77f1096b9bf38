// A window of another process for the desktop tests: one borderless
// top-level window filled with one colour, that closes on WM_CLOSE and then
// ends the program.
// Use: standin_window TITLE RRGGBB X Y WIDTH HEIGHT [topmost] [tool]
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7) return 2;
  const unsigned long rgb = std::wcstoul(argv[2], nullptr, 16);
  const int x = _wtoi(argv[3]), y = _wtoi(argv[4]), width = _wtoi(argv[5]), height = _wtoi(argv[6]);
  DWORD ex = 0;
  for (int i = 7; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"topmost") ex |= WS_EX_TOPMOST;
    if (std::wstring(argv[i]) == L"tool") ex |= WS_EX_TOOLWINDOW;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  wc.lpszClassName = L"SorvelStandInWindow";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(ex, wc.lpszClassName, argv[1], WS_POPUP, x, y, width, height, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (!w) return 1;
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

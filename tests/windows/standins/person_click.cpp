// The person's click for tests driven from Linux: xdotool's input reaches
// Wine's low-level hooks only over a Wine window, so this shows one, has
// xdotool click in its middle, and ends with 0 once the window got the
// click (1 when none came within 5 s).
// Use: standin_person_click X Y
#include <windows.h>

#include <string>

namespace {

bool clicked = false;

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN) clicked = true;
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int x = argc > 1 ? _wtoi(argv[1]) : 40, y = argc > 2 ? _wtoi(argv[2]) : 40;
  constexpr int size = 120;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(RGB(40, 120, 200));
  wc.lpszClassName = L"SorvelPersonClick";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Click here", WS_POPUP, x, y, size, size,
                           nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 2;
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  SetForegroundWindow(w);
  const std::wstring program = L"Z:\\usr\\bin\\xdotool";
  std::wstring line = L"\"" + program + L"\" mousemove " + std::to_wstring(x + size / 2) + L" " +
                      std::to_wstring(y + size / 2) + L" sleep 0.3 click 1";
  const DWORD start = GetTickCount();
  bool asked = false;
  while (!clicked && GetTickCount() - start < 5000) {
    // The window is drawn before xdotool moves there.
    if (!asked && GetTickCount() - start > 300) {
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                         &pi)) {
        // A Linux program's hThread may hold a stale value under Wine.
        if (pi.hProcess) {
          CloseHandle(pi.hProcess);
          CloseHandle(pi.hThread);
        }
      }
      asked = true;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  // Sorvel's hook thread sees the click a moment after the window does.
  Sleep(300);
  DestroyWindow(w);
  return clicked ? 0 : 1;
}

// A window of another process with three buttons for the hands tests: OK,
// Delete all and Cancel. It writes one line per click, wheel turn, mouse
// button on its own background and key to the file named on its command line
// (message, client point, control; for keys the modifiers held) and puts the
// last button clicked in its title.
// Use: standin_buttons LOGFILE X Y WIDTH HEIGHT
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

FILE* logfile = nullptr;
const wchar_t* const names[] = {L"OK", L"Delete all", L"Cancel"};

void log_line(const wchar_t* what, HWND w, const wchar_t* control) {
  const DWORD pos = GetMessagePos();
  POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  ScreenToClient(w, &p);
  fwprintf(logfile, L"%ls %ld %ld %ls\n", what, p.x, p.y, control);
  fflush(logfile);
}

// A mouse button message on the window's background, with the point Windows
// gave it and "+shift" when Shift was held.
void log_button(const wchar_t* what, WPARAM wp, LPARAM lp) {
  fwprintf(logfile, L"%ls%ls %d %d -\n", what, (wp & MK_SHIFT) ? L"+shift" : L"",
           static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
  fflush(logfile);
}

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      // Held so that a drag's release arrives here wherever it ends.
      SetCapture(w);
      log_button(L"left-down", wp, lp);
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      log_button(L"left-up", wp, lp);
      return 0;
    case WM_LBUTTONDBLCLK:
      log_button(L"left-double", wp, lp);
      return 0;
    case WM_RBUTTONDOWN:
      log_button(L"right-down", wp, lp);
      return 0;
    case WM_RBUTTONUP:
      log_button(L"right-up", wp, lp);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) >= 1 && LOWORD(wp) <= 3) {
        const wchar_t* name = names[LOWORD(wp) - 1];
        log_line(L"click", w, name);
        SetWindowTextW(w, (std::wstring(L"Buttons - ") + name).c_str());
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      log_line(GET_WHEEL_DELTA_WPARAM(wp) > 0 ? L"wheel-up" : L"wheel-down", w, L"-");
      return 0;
    case WM_KEYDOWN: {
      std::wstring held;
      if (GetKeyState(VK_CONTROL) < 0) held += L"ctrl+";
      if (GetKeyState(VK_SHIFT) < 0) held += L"shift+";
      if (GetKeyState(VK_MENU) < 0) held += L"alt+";
      if (held.empty())
        held = L"-";
      else
        held.pop_back();
      fwprintf(logfile, L"key %u 0 %ls\n", static_cast<unsigned>(wp), held.c_str());
      fflush(logfile);
      return 0;
    }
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
  if (argc < 6) return 2;
  logfile = _wfopen(argv[1], L"a");
  if (!logfile) return 1;
  const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"SorvelStandInButtons";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"Buttons", WS_POPUP | WS_VISIBLE, x, y, width, height,
                           nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 1;
  for (int i = 0; i < 3; ++i) {
    CreateWindowExW(0, L"BUTTON", names[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20 + i * 130, 40, 110, 40,
                    w, reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), wc.hInstance, nullptr);
  }
  SetForegroundWindow(w);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  fclose(logfile);
  return 0;
}

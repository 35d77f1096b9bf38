#pragma once
// A window full of text beside flat areas, so that the pictures benchmarks
// take of the desktop are screen-like rather than empty. Windows only.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "system/platform.h"
#include "system/windows/windows_platform.h"

namespace sorvel::bench {

// A window over the left two thirds of the monitor holding lines of text, on
// a thread of its own that keeps it painted.
class TextWindow {
 public:
  explicit TextWindow(const sorvel::ScreenRect& monitor) {
    thread_ = std::thread([this, monitor] { run(monitor); });
    while (!ready_.load()) Sleep(5);
  }
  ~TextWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
      DestroyWindow(w);
      return 0;
    }
    if (msg == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }

  void run(const sorvel::ScreenRect& m) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(0, 95, 184));
    wc.lpszClassName = L"SorvelBenchText";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sorvel bench", WS_POPUP, m.x, m.y,
                              m.width * 2 / 3, m.height, nullptr, nullptr, wc.hInstance, nullptr);
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 40, m.width * 2 / 3,
                                m.height - 40, window_, nullptr, wc.hInstance, nullptr);
    std::wstring text;
    for (int i = 1; i <= 80; ++i)
      text += L"Line " + std::to_wstring(i) +
              L": the quick brown fox jumps over the lazy dog, 0123456789, (brackets) and [marks] = 42;\r\n";
    SetWindowTextW(edit, text.c_str());
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    ready_ = true;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    window_ = nullptr;
  }

  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND window_ = nullptr;
};

// The real desktop as the picture benchmarks take it: the Windows platform
// and its front monitor, with a text window painted on it.
struct ShownDesktop {
  sorvel::PlatformPtr platform;
  sorvel::MonitorInfo monitor;
  std::unique_ptr<TextWindow> shown;
};

// None when the monitors cannot be read, after a line on standard error that
// `label` starts.
inline std::optional<ShownDesktop> show_desktop(const char* label) {
  ShownDesktop desktop{sorvel::make_windows_platform(), {}, nullptr};
  auto monitors = desktop.platform->monitors();
  if (!monitors || monitors->empty()) {
    std::fprintf(stderr, "%s: %s\n", label, monitors ? "no monitor" : monitors.error().c_str());
    return std::nullopt;
  }
  desktop.monitor = monitors->front();
  desktop.shown = std::make_unique<TextWindow>(desktop.monitor.rect);
  Sleep(500);  // let the window paint
  return desktop;
}

}  // namespace sorvel::bench

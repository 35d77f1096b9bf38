#pragma once
// A window of the test's own for input tests: a top-level window on a thread
// with its own message loop, holding a multi-line edit control, that records
// the clicks and wheel turns it receives. Also the person's hands: xdotool
// run from Linux, whose input arrives without the injected flag.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/windows/wide.h"

namespace sorvel::testing {

// Waits up to `limit` for `done` to hold, checking every 10 ms.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
  return true;
}

class InputWindow {
 public:
  struct Mouse {
    UINT message = 0;
    POINT client{};  // button messages: the client point
    int wheel = 0;   // WM_MOUSEWHEEL: the delta
  };

  explicit InputWindow(RECT where = RECT{200, 150, 700, 450}) {
    std::mutex m;
    std::condition_variable made;
    bool ready = false;
    thread_ = std::thread([&] {
      run(where, [&] {
        std::lock_guard g(m);
        ready = true;
        made.notify_one();
      });
    });
    std::unique_lock g(m);
    made.wait(g, [&] { return ready; });
  }
  ~InputWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  HWND window() const { return window_; }
  HWND edit() const { return edit_; }

  // The edit control's text, read the way another program would.
  std::string text() const {
    wchar_t buf[4096];
    const LRESULT n = SendMessageW(edit_, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf));
    return from_wide(std::wstring_view(buf, static_cast<std::size_t>(n)));
  }
  void set_text(const std::string& t) const {
    SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(to_wide(t).c_str()));
  }

  // Puts the window in front with the keyboard focus in the edit control.
  // Asked again now and then: right after a click on another program's window
  // Wine may still be handing the focus over and drop the first request.
  bool bring_to_front() const {
    for (int attempt = 0; attempt < 20; ++attempt) {
      SendMessageW(window_, WM_APP, 0, 0);
      if (wait_until([&] { return GetForegroundWindow() == window_; }, std::chrono::milliseconds(500))) return true;
    }
    return false;
  }

  // A screen point inside the window's own (non-edit) client area.
  POINT screen_point(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    return p;
  }

  std::vector<Mouse> mouse() const {
    std::lock_guard g(lock_);
    return mouse_;
  }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<InputWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    switch (msg) {
      case WM_APP:
        ShowWindow(w, SW_SHOWNORMAL);
        SetForegroundWindow(w);
        SetActiveWindow(w);
        SetFocus(self->edit_);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP: {
        std::lock_guard g(self->lock_);
        self->mouse_.push_back(
            Mouse{msg, POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}, 0});
        return 0;
      }
      case WM_MOUSEWHEEL: {
        std::lock_guard g(self->lock_);
        self->mouse_.push_back(Mouse{msg, POINT{}, GET_WHEEL_DELTA_WPARAM(wp)});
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

  void run(RECT where, const std::function<void()>& ready) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"SorvelInputTestWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sorvel input test", WS_OVERLAPPEDWINDOW,
                              where.left, where.top, where.right - where.left, where.bottom - where.top,
                              nullptr, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The edit control fills the right half; the left half takes clicks.
    RECT client;
    GetClientRect(window_, &client);
    edit_ = CreateWindowExW(
        0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, client.right / 2,
        0, client.right - client.right / 2, client.bottom, window_, nullptr, wc.hInstance, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    ready();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    window_ = nullptr;
  }

  std::thread thread_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  mutable std::mutex lock_;
  std::vector<Mouse> mouse_;
};

// Runs xdotool (a Linux program) with the arguments, fire and forget: a
// Linux program started from Wine gives no handle to wait on, so callers poll
// for its effect. Each run waits 300 ms first: under Wine a key sent right
// after an earlier run's keys (of this test or the one before) or right
// after a window change is now and then lost.
inline bool run_xdotool(const std::wstring& arguments) {
  Sleep(300);
  std::wstring program = L"Z:\\usr\\bin\\xdotool";
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  // Wine gives a Linux program no handles but may leave a stale value in
  // hThread; closing it would close whatever handle now has that number
  // (the low two bits do not count), such as a Sorvel's process handle.
  if (pi.hProcess) {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  return true;
}

}  // namespace sorvel::testing

namespace sorvel::testing {

// A visible, unowned top-level window of the process, or none.
inline HWND visible_top_window_of(DWORD process_id) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{process_id, nullptr};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Wine's notepad, started for one test and ended by terminating it (closing
// it would ask to save).
class Notepad {
 public:
  Notepad() {
    std::wstring program = L"C:\\windows\\system32\\notepad.exe";
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &info_)) {
      return;
    }
    WaitForInputIdle(info_.hProcess, 10000);
    wait_until([&] { return (window_ = find_window()) != nullptr; }, std::chrono::seconds(10));
    if (!window_) return;
    edit_ = FindWindowExW(window_, nullptr, L"Edit", nullptr);
    // Away from the test's own window, on the right of the 1280x800 screen.
    SetWindowPos(window_, nullptr, 760, 100, 480, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    wait_until([&] {
      RECT r{};
      GetWindowRect(window_, &r);
      return r.left == 760 && r.top == 100;
    });
  }
  ~Notepad() {
    if (info_.hProcess) {
      TerminateProcess(info_.hProcess, 0);
      WaitForSingleObject(info_.hProcess, 5000);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  Notepad(const Notepad&) = delete;
  Notepad& operator=(const Notepad&) = delete;

  HWND window() const { return window_; }
  HWND edit() const { return edit_; }
  DWORD process_id() const { return info_.dwProcessId; }
  std::string text() const {
    wchar_t buf[4096];
    const LRESULT n = SendMessageW(edit_, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf));
    return from_wide(std::wstring_view(buf, static_cast<std::size_t>(n)));
  }
  // The middle of its edit control on the screen.
  POINT middle() const {
    RECT r{};
    GetWindowRect(edit_, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

 private:
  HWND find_window() const { return visible_top_window_of(info_.dwProcessId); }

  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace sorvel::testing

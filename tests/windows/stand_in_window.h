#pragma once
// A window of another process for the desktop tests (standin_window.exe): one
// colour, a title, a place, optionally topmost or a tool window. It runs for
// one test and is ended at the end of it.
#include <windows.h>

#include <string>

#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

class StandInWindow {
 public:
  struct Options {
    std::wstring title = L"Sorvel stand-in";
    COLORREF colour = RGB(0x33, 0x66, 0xCC);
    RECT where{100, 100, 400, 300};
    bool topmost = false;
    bool tool = false;
  };

  explicit StandInWindow(const Options& o) {
    const std::wstring program = beside_this_program(L"standin_window.exe").wstring();
    wchar_t colour[16];
    swprintf(colour, 16, L"%02X%02X%02X", GetRValue(o.colour), GetGValue(o.colour), GetBValue(o.colour));
    std::wstring line = L"\"" + program + L"\" \"" + o.title + L"\" " + colour + L" " +
                        std::to_wstring(o.where.left) + L" " + std::to_wstring(o.where.top) + L" " +
                        std::to_wstring(o.where.right - o.where.left) + L" " +
                        std::to_wstring(o.where.bottom - o.where.top);
    if (o.topmost) line += L" topmost";
    if (o.tool) line += L" tool";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &info_))
      return;
    wait_until([&] { return (window_ = find_window()) != nullptr; }, std::chrono::seconds(10));
  }
  ~StandInWindow() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  StandInWindow(const StandInWindow&) = delete;
  StandInWindow& operator=(const StandInWindow&) = delete;

  HWND window() const { return window_; }
  HANDLE process() const { return info_.hProcess; }
  DWORD process_id() const { return info_.dwProcessId; }

 private:
  HWND find_window() const { return visible_top_window_of(info_.dwProcessId); }

  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
};

}  // namespace sorvel::testing

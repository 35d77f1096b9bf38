#pragma once
// standin_buttons.exe started for one test, in its own process, and ended by
// terminating it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// standin_buttons.exe: OK, Delete all and Cancel, each click a line in `log`.
class ButtonsWindow {
 public:
  ButtonsWindow(const std::filesystem::path& log, RECT where) : log_(log) {
    const std::wstring program = beside_this_program(L"standin_buttons.exe").wstring();
    std::wstring line = L"\"" + program + L"\" \"" + log.wstring() + L"\" " + std::to_wstring(where.left) +
                        L" " + std::to_wstring(where.top) + L" " + std::to_wstring(where.right - where.left) +
                        L" " + std::to_wstring(where.bottom - where.top);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &info_))
      return;
    wait_until([&] { return (window_ = visible_top_window_of(info_.dwProcessId)) != nullptr; },
               std::chrono::seconds(10));
  }
  ~ButtonsWindow() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  HWND window() const { return window_; }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path log_;
  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
};

}  // namespace sorvel::testing

#pragma once
// The stand-in with three buttons (standin_buttons.exe) for the hands tests,
// and a Platform that knows its controls. Wine's UI Automation finds no
// element under a point and walks no control view, so the platform answers
// those three queries itself, through the same point-query and control-list
// rules the real one uses, over an automation made from the stand-in's real
// button windows (their text and where they are now); everything else goes to
// the real platform.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "system/automation.h"
#include "system/open_windows.h"
#include "system/windows/wide.h"
#include "windows/forwarding_platform.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// Puts another program's window in front, asking now and then: Wine may
// still be handing the focus over from another window and drop a request.
inline bool window_to_front(HWND window) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SetForegroundWindow(window);
    if (wait_until([&] { return GetForegroundWindow() == window; }, std::chrono::milliseconds(500)))
      return true;
  }
  return false;
}

// Waits until the screen at `at` is drawn: a window Wine has just shown
// stays black for a moment, and a look at a black screen is refused.
inline bool drawn_at(POINT at) {
  HDC screen = GetDC(nullptr);
  const bool drawn = wait_until(
      [&] {
        const COLORREF c = GetPixel(screen, at.x, at.y);
        return c != CLR_INVALID && c != RGB(0, 0, 0);
      },
      std::chrono::seconds(10));
  ReleaseDC(nullptr, screen);
  return drawn;
}

// A stand-in program of the build, started for one test with its first
// visible window; it is ended when the test lets it go.
class StandInProgram {
 public:
  StandInProgram(const wchar_t* name, const std::wstring& arguments) {
    const std::wstring program = beside_this_program(name).wstring();
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &info_))
      return;
    wait_until([&] { return (window_ = visible_top_window_of(info_.dwProcessId)) != nullptr; },
               std::chrono::seconds(10));
  }
  ~StandInProgram() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  StandInProgram(const StandInProgram&) = delete;
  StandInProgram& operator=(const StandInProgram&) = delete;

  HWND window() const { return window_; }

 private:
  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
};

// standin_buttons.exe for one test: OK, Delete all and Cancel, each click,
// wheel turn, mouse button on its background and key a line in `log`.
class ButtonsWindow {
 public:
  ButtonsWindow(const std::filesystem::path& log, RECT where)
      : log_(log),
        program_(L"standin_buttons.exe", L"\"" + log.wstring() + L"\" " + std::to_wstring(where.left) + L" " +
                                             std::to_wstring(where.top) + L" " +
                                             std::to_wstring(where.right - where.left) + L" " +
                                             std::to_wstring(where.bottom - where.top)),
        window_(program_.window()) {}

  HWND window() const { return window_; }
  std::string id() const { return window_id_text(reinterpret_cast<std::uintptr_t>(window_)); }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string title() const {
    wchar_t buf[256];
    const int n = GetWindowTextW(window_, buf, static_cast<int>(std::size(buf)));
    return from_wide(std::wstring_view(buf, static_cast<std::size_t>(n > 0 ? n : 0)));
  }
  // The screen point of a point of its client area.
  POINT screen_point(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    return p;
  }
  bool bring_to_front() const { return window_to_front(window_); }

 private:
  std::filesystem::path log_;
  StandInProgram program_;
  HWND window_ = nullptr;
};

// Controls read from a stand-in's real windows, as a control search of UI
// Automation gives them.
struct ListedControl {
  std::string name;
  std::int32_t type = 0;
  ScreenRect rect;
};

class ListedControls : public CachedControls {
 public:
  explicit ListedControls(std::vector<ListedControl> controls) : controls_(std::move(controls)) {}
  std::size_t count() override { return controls_.size(); }
  std::unique_ptr<CachedControl> at(std::size_t i) override { return std::make_unique<Cached>(controls_[i]); }

 private:
  struct Cached : CachedControl {
    explicit Cached(ListedControl c) : control(std::move(c)) {}
    std::optional<bool> offscreen() override { return false; }
    std::optional<std::int32_t> control_type() override { return control.type; }
    std::optional<std::string> name() override { return control.name; }
    std::optional<ScreenRect> bounds() override { return control.rect; }
    std::optional<std::string> value() override { return std::nullopt; }
    std::optional<std::string> accelerator() override { return std::nullopt; }
    ListedControl control;
  };
  std::vector<ListedControl> controls_;
};

// The stand-in's window and buttons as automation elements, read from the
// real windows at every query.
class ButtonsAutomation : public PointAutomation, public ControlsAutomation {
 public:
  void set_window(HWND window) { window_ = window; }
  HWND window() const { return window_; }

  std::unique_ptr<PointElement> element_at(std::int32_t x, std::int32_t y) override {
    const POINT p{x, y};
    for (const Control& c : read()) {
      const RECT r{c.rect.x, c.rect.y, c.rect.x + c.rect.width, c.rect.y + c.rect.height};
      if (PtInRect(&r, p)) return std::make_unique<Element>(c);
    }
    return nullptr;
  }
  std::unique_ptr<PointElement> parent_of(PointElement& element) override {
    const auto& e = static_cast<Element&>(element);
    if (e.control.type == kWindowControlType) return nullptr;
    auto all = read();
    if (all.empty() || all.back().type != kWindowControlType) return nullptr;
    return std::make_unique<Element>(all.back());
  }

  std::unique_ptr<CachedControls> find_controls(std::uint64_t window) override {
    if (window != reinterpret_cast<std::uintptr_t>(window_.load())) return nullptr;
    auto all = read();
    if (!all.empty()) all.pop_back();  // the window itself is no descendant
    return std::make_unique<ListedControls>(std::move(all));
  }

 private:
  using Control = ListedControl;
  struct Element : PointElement {
    explicit Element(Control c) : control(std::move(c)) {}
    std::optional<std::string> name() override { return control.name; }
    std::optional<std::int32_t> control_type() override { return control.type; }
    std::optional<ScreenRect> bounds() override { return control.rect; }
    Control control;
  };
  static Control read_one(HWND w, std::int32_t type) {
    wchar_t text[256];
    const int n = GetWindowTextW(w, text, static_cast<int>(std::size(text)));
    RECT r{};
    GetWindowRect(w, &r);
    return Control{from_wide(std::wstring_view(text, static_cast<std::size_t>(n > 0 ? n : 0))), type,
                   ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top}};
  }

  // The visible buttons in creation order, then the window itself; nothing
  // once the window is gone or hidden.
  std::vector<Control> read() const {
    const HWND window = window_.load();
    std::vector<Control> out;
    if (!window || !IsWindowVisible(window) || IsIconic(window)) return out;
    for (HWND child = FindWindowExW(window, nullptr, L"BUTTON", nullptr); child;
         child = FindWindowExW(window, child, L"BUTTON", nullptr)) {
      if (IsWindowVisible(child)) out.push_back(read_one(child, 50000));
    }
    out.push_back(read_one(window, kWindowControlType));
    return out;
  }

  std::atomic<HWND> window_{nullptr};
};

class ButtonsPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  void know(const ButtonsWindow& buttons) { automation_.set_window(buttons.window()); }

  std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const override {
    return answer_point_query(&automation_, PointQuery{x, y}).text;
  }
  std::optional<ScreenRect> element_rect_at(std::int32_t x, std::int32_t y) const override {
    return answer_point_query(&automation_, PointQuery{x, y}).rect;
  }
  std::optional<std::vector<UiElement>> front_window_controls(const std::string& id) const override {
    const auto handle = parse_window_id(id);
    if (handle && *handle == reinterpret_cast<std::uintptr_t>(automation_.window()))
      return read_window_controls(&automation_, *handle);
    return real_->front_window_controls(id);
  }

 private:
  mutable ButtonsAutomation automation_;
};

}  // namespace sorvel::testing

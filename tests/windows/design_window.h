#pragma once
// The design stand-in (standin_design.exe) for the design tool's tests, and
// a Platform that reads its Design panel. Wine's UI Automation lists no
// controls of a window, so the panel is read from the stand-in's real child
// windows as a reader of the window meets them: each label as a text, the
// button, and each field named by the label just before it, as UI
// Automation names an unlabelled edit box on Windows.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "system/automation.h"
#include "system/open_windows.h"
#include "system/windows/wide.h"
#include "windows/buttons_window.h"
#include "windows/forwarding_platform.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

class DesignWindow {
 public:
  // `how`: "page" or "canvas", how its X and Y fields count; `more`: further
  // switches ("no-color").
  DesignWindow(const std::filesystem::path& log, const std::wstring& how, const std::wstring& more = L"")
      : log_(log), program_(L"standin_design.exe", L"\"" + log.wstring() + L"\" " + how + L" " + more) {}

  HWND window() const { return program_.window(); }
  // Its layers, one line each: kind, x, y, width, height, colour, then
  // "radius", "size", "bold" and "words" with their values.
  std::vector<std::string> layers() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path log_;
  StandInProgram program_;
};

class DesignAutomation : public ControlsAutomation {
 public:
  void set_window(HWND window) { window_ = window; }
  HWND window() const { return window_; }

  std::unique_ptr<CachedControls> find_controls(std::uint64_t window) override {
    if (window != reinterpret_cast<std::uintptr_t>(window_.load())) return nullptr;
    return std::make_unique<ListedControls>(read());
  }

 private:
  static std::string text_of(HWND w) {
    wchar_t text[256];
    const int n = GetWindowTextW(w, text, static_cast<int>(std::size(text)));
    return from_wide(std::wstring_view(text, static_cast<std::size_t>(n > 0 ? n : 0)));
  }

  std::vector<ListedControl> read() const {
    const HWND window = window_.load();
    std::vector<ListedControl> out;
    if (!window || !IsWindowVisible(window) || IsIconic(window)) return out;
    std::string label;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      wchar_t kind[64];
      GetClassNameW(child, kind, static_cast<int>(std::size(kind)));
      RECT r{};
      GetWindowRect(child, &r);
      const ScreenRect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
      if (_wcsicmp(kind, L"Static") == 0) {
        label = text_of(child);
        out.push_back({label, 50020, rect});
      } else if (_wcsicmp(kind, L"Button") == 0) {
        out.push_back({text_of(child), 50000, rect});
      } else if (_wcsicmp(kind, L"Edit") == 0) {
        out.push_back({label, 50004, rect});
      } else if (_wcsicmp(kind, L"ComboBox") == 0) {
        out.push_back({label, 50003, rect});
      }
    }
    return out;
  }

  std::atomic<HWND> window_{nullptr};
};

class DesignPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  void know(const DesignWindow& design) { automation_.set_window(design.window()); }

  std::optional<std::vector<UiElement>> front_window_controls(const std::string& id) const override {
    const auto handle = parse_window_id(id);
    if (handle && *handle == reinterpret_cast<std::uintptr_t>(automation_.window()))
      return read_window_controls(&automation_, *handle);
    return real_->front_window_controls(id);
  }

 private:
  mutable DesignAutomation automation_;
};

}  // namespace sorvel::testing

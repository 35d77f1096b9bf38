// The open-window list, window actions and Sorvel's own windows on Windows.
// The rules themselves live in system/open_windows; this file only asks the
// system for what they need.
#include "system/open_windows.h"

#include <dwmapi.h>
#include <windows.h>

#include <atomic>
#include <vector>

#include "system/windows/child_job.h"
#include "system/windows/open_windows.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// Whether the last foreign window seen in front was the desktop.
std::atomic<bool> desktop_in_front{false};

std::string class_name_of(HWND window) {
  wchar_t buf[64];
  const int n = GetClassNameW(window, buf, static_cast<int>(std::size(buf)));
  return n > 0 ? from_wide(std::wstring_view(buf, static_cast<std::size_t>(n))) : std::string();
}

std::uint32_t process_of(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

bool cloaked(HWND window) {
  DWORD value = 0;
  if (FAILED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &value, sizeof value))) return false;
  return value != 0;
}

BOOL CALLBACK collect_window(HWND window, LPARAM into) {
  reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
  return TRUE;
}

ForegroundFacts foreground_facts() {
  ForegroundFacts f;
  HWND front = GetForegroundWindow();
  if (!front) return f;
  f.exists = true;
  f.class_name = class_name_of(front);
  f.title = window_title(front, 64);
  f.app = process_image_name(front);
  f.process_id = process_of(front);
  f.own_process = f.process_id == GetCurrentProcessId();
  f.in_child_job = f.process_id != 0 && process_in_child_job(f.process_id).value_or(false);
  return f;
}

class Activation final : public WindowActivation {
 public:
  explicit Activation(HWND window) : window_(window) {}
  bool minimized() override { return IsIconic(window_) != FALSE; }
  void restore() override { ShowWindow(window_, SW_RESTORE); }
  bool in_front() override { return GetForegroundWindow() == window_; }
  void ask_foreground() override {
    // Windows lets a program that just sent input take the foreground; the
    // Alt tap goes through Sorvel's own injection so the hooks drop it.
    const WindowsPlatform platform;
    InputAction alt;
    alt.key = Key::of(Key::Kind::Alt);
    alt.kind = InputAction::Kind::PressKey;
    (void)platform.send_input(alt);
    alt.kind = InputAction::Kind::ReleaseKey;
    (void)platform.send_input(alt);
    SetForegroundWindow(window_);
    (void)platform.send_input(alt);
  }
  void switch_to() override { SwitchToThisWindow(window_, TRUE); }
  void pause() override { Sleep(10); }

 private:
  HWND window_;
};

}  // namespace

std::string process_image_name(HWND window) {
  const std::uint32_t pid = process_of(window);
  if (pid == 0) return {};
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  return process_image_name(process.get());
}

std::string process_image_name(HANDLE process) {
  wchar_t buf[1024];
  DWORD n = static_cast<DWORD>(std::size(buf));
  if (!QueryFullProcessImageNameW(process, 0, buf, &n)) return {};
  return app_name_from_image_path(from_wide(std::wstring_view(buf, n)));
}

std::optional<HWND> window_from_id(std::string_view id) {
  auto handle = parse_window_id(id);
  if (!handle) return std::nullopt;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*handle));
}

std::string window_id_of(HWND window) {
  return window_id_text(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)));
}

std::string window_title(HWND window, int units) {
  std::wstring buf(static_cast<std::size_t>(units), L'\0');
  const int n = GetWindowTextW(window, buf.data(), units);
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  return from_wide(buf);
}

std::vector<OpenWindow> WindowsPlatform::list_open_windows() const {
  std::vector<HWND> all;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&all));
  std::vector<OpenWindow> out;
  const DWORD own = GetCurrentProcessId();
  for (HWND w : all) {
    const LONG ex = GetWindowLongW(w, GWL_EXSTYLE);
    WindowLook look;
    look.cloaked = cloaked(w);
    look.visible = IsWindowVisible(w) != FALSE;
    look.app_window = (ex & WS_EX_APPWINDOW) != 0;
    look.tool_window = (ex & WS_EX_TOOLWINDOW) != 0;
    look.owned = GetWindow(w, GW_OWNER) != nullptr;
    if (!listed_kind(look)) continue;
    // Reading a title sends the window's thread a message; Sorvel's own
    // windows are skipped first, so a busy thread of ours never holds up
    // the list.
    const std::uint32_t pid = process_of(w);
    if (pid != 0) {
      if (pid == own) continue;
      if (process_in_child_job(pid).value_or(false)) continue;
    }
    std::string title = window_title(w);
    if (!listed_title(title)) continue;
    OpenWindow entry;
    entry.id = window_id_of(w);
    entry.title = std::move(title);
    entry.app = process_image_name(w);
    entry.minimized = IsIconic(w) != FALSE;
    out.push_back(std::move(entry));
  }
  const bool desktop =
      next_desktop_in_front(desktop_in_front.load(std::memory_order_relaxed), foreground_facts());
  desktop_in_front.store(desktop, std::memory_order_relaxed);
  mark_window_in_front(out, desktop);
  return out;
}

bool WindowsPlatform::window_action(WindowAction action, const std::string& id) const {
  auto window = window_from_id(id);
  if (!window || !IsWindow(*window)) return false;
  Activation activation(*window);
  switch (action) {
    case WindowAction::Show:
      return bring_to_front(activation);
    case WindowAction::Minimize:
      ShowWindow(*window, SW_MINIMIZE);
      return true;
    case WindowAction::Maximize:
      ShowWindow(*window, SW_SHOWMAXIMIZED);
      return bring_to_front(activation);
    case WindowAction::Close:
      return PostMessageW(*window, WM_CLOSE, 0, 0) != FALSE;
  }
  return false;
}

bool WindowsPlatform::is_own_window(const std::string& id) const {
  auto window = window_from_id(id);
  if (!window) return false;
  const std::uint32_t pid = process_of(*window);
  if (pid == 0) return false;
  if (pid == GetCurrentProcessId()) return true;
  return process_in_child_job(pid).value_or(false);
}

}  // namespace sorvel

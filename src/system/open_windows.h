#pragma once
// The rules behind the open-window list, the front window and window
// activation, kept apart from Windows so they are checked on any machine:
// how a window is named by its id, how a process image becomes an app name,
// which windows are listed, which one the person works in, and how hard Sorvel
// tries to bring a window to the front.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// A window id is its handle written as an unsigned decimal number. Read back:
// an optional leading "+", then decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_window_id(std::string_view text);
std::string window_id_text(std::uint64_t handle);

// The app name of a process image path: its last component cut at the last
// dot. A name without a dot, one whose only dot is its first character, and
// ".." stay whole.
std::string app_name_from_image_path(std::string_view path);

// What decides whether a top-level window is a window the person would call
// open (the process test comes after, on Windows).
struct WindowLook {
  bool visible = false;
  bool cloaked = false;
  bool app_window = false;   // WS_EX_APPWINDOW
  bool tool_window = false;  // WS_EX_TOOLWINDOW
  bool owned = false;
};
bool listed_kind(const WindowLook& look);
// Empty titles, the desktop's "Program Manager" and Sorvel's own "Sorvel".
bool listed_title(std::string_view title);

// What is known of the foreground window when the list is judged.
struct ForegroundFacts {
  bool exists = false;
  std::string class_name;
  std::string title;
  std::string app;
  std::uint32_t process_id = 0;
  bool own_process = false;
  bool in_child_job = false;  // false while the child-process job does not exist
};

// The process-wide memory of whether the last foreign window seen in front was
// the desktop; the taskbar and Sorvel's own windows leave it as it was.
bool next_desktop_in_front(bool desktop_in_front, const ForegroundFacts& front);

// Marks the first window that is not minimized as the one the person works
// in, unless the desktop is in front.
void mark_window_in_front(std::vector<OpenWindow>& windows, bool desktop_in_front);

// The calls that bring one window to the front.
class WindowActivation {
 public:
  virtual ~WindowActivation() = default;
  virtual bool minimized() = 0;
  virtual void restore() = 0;
  virtual bool in_front() = 0;
  // An Alt tap injected as Sorvel's own input, SetForegroundWindow, an Alt release.
  virtual void ask_foreground() = 0;
  virtual void switch_to() = 0;  // SwitchToThisWindow
  virtual void pause() = 0;      // 10 ms
};

inline constexpr int kFrontLooks = 20;
inline constexpr int kLooksBeforeSwitch = 6;

// Restores a minimized window and asks for the foreground, then looks up to 20
// times, 10 ms apart, with one SwitchToThisWindow after the sixth failed look.
bool bring_to_front(WindowActivation& window);

}  // namespace sorvel

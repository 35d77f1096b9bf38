#pragma once
// The six layered windows that Sorvel's face and command bar are drawn into.
// They float above everything, never take the activation from the person's
// window and, on Windows, stay out of screen captures so that Sorvel never
// sees itself in the pictures it sends to brains.
#include <windows.h>

#include <array>

#include "system/platform.h"

namespace sorvel {

inline constexpr std::size_t face_window_count = 6;

// Owns the six windows in creation order; dropping it destroys them. Windows
// can only be destroyed by the thread that made them, which is the UI loop's.
class FaceWindows final : public BarWindows {
 public:
  explicit FaceWindows(const std::array<HWND, face_window_count>& windows) : windows_(windows) {}
  ~FaceWindows() override;
  FaceWindows(const FaceWindows&) = delete;
  FaceWindows& operator=(const FaceWindows&) = delete;

  const std::array<HWND, face_window_count>& windows() const { return windows_; }
  // The person's window that the bar took the keyboard from, to give it back.
  HWND remembered_foreground() const { return remembered_foreground_; }

 private:
  std::array<HWND, face_window_count> windows_;
  HWND remembered_foreground_ = nullptr;
};

// The window procedure of the class "Sorvel". Until the bar's text box is
// built it only refuses the activation a click would bring and leaves every
// other message to the default handling.
LRESULT CALLBACK bar_text_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// True when this process runs under Wine (ntdll there exports
// wine_get_version).
bool running_on_wine();

// What a window's capture exclusion that did or did not hold means: Windows
// that cannot keep Sorvel out of its own pictures must not run it, but Wine
// never can, so there the pictures show Sorvel's windows and a warning says so.
enum class ExclusionVerdict : std::uint8_t { Kept, AcceptedOnWine, Refused };
ExclusionVerdict exclusion_verdict(bool kept, bool on_wine);

inline constexpr char wine_shows_own_windows[] =
    "Wine cannot keep my windows out of screenshots, so my pictures will show Sorvel's own windows.";

}  // namespace sorvel

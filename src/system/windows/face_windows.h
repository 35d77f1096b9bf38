#pragma once
// The six layered windows that Sorvel's face and command bar are drawn into.
// They float above everything, never take the activation from the person's
// window and, on Windows, stay out of screen captures so that Sorvel never
// sees itself in the pictures it sends to brains.
#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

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

  bool paint_layered(BarWindow window, std::int32_t x, std::int32_t y, const Canvas& canvas) override;
  void hide_layered(BarWindow window) override;
  void set_click_through(BarWindow window, bool on) override;
  std::vector<BarEvent> pump_bar_messages() override;
  bool take_bar_focus() override;
  void give_focus_back() override;

  const std::array<HWND, face_window_count>& windows() const { return windows_; }
  HWND window(BarWindow w) const { return windows_[static_cast<std::size_t>(w)]; }
  bool shown(BarWindow w) const { return shown_[static_cast<std::size_t>(w)]; }
  // The person's window that the bar took the keyboard from, to give it back.
  HWND remembered_foreground() const { return remembered_foreground_; }

 private:
  std::array<HWND, face_window_count> windows_;
  std::array<bool, face_window_count> shown_{};
  // What each window's click-through was last set to, so a frame that asks for
  // the same again costs no style read (a server round trip under Wine).
  std::array<std::optional<bool>, face_window_count> click_through_{};
  HWND remembered_foreground_ = nullptr;
  // Each window's last picture in a bitmap of its size, kept for the next
  // picture of the same size: a window repainted every frame makes no new
  // bitmap or device context each time.
  struct Surface {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    std::uint32_t width = 0, height = 0;
  };
  // The window's surface at the canvas's size, made anew when the size
  // changed; null when the system refused one.
  Surface* surface_for(std::size_t index, HDC screen, std::uint32_t width, std::uint32_t height);
  static void release(Surface& surface);
  std::array<Surface, face_window_count> surfaces_{};
};

// The window procedure of the class "Sorvel": a click never activates a
// window, the system cannot close one, and the keyboard's input becomes the
// bar's text box events.
LRESULT CALLBACK bar_text_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The UTF-16 units of a pasted text as the text box takes them: at most
// `max_units`, up to the first NUL, unpaired surrogates as U+FFFD.
std::string pasted_text(const wchar_t* units, std::size_t count, std::size_t max_units = 8000);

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

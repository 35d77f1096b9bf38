#include "system/windows/face_windows.h"

#include <string>

#include "system/windows/automation_workers.h"
#include "system/windows/entry.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

constexpr wchar_t face_class[] = L"Sorvel";

// Windows 0, 1 and 4 start click-through; 2, 3 and 5 take clicks. The bar
// and face code gives them their roles.
constexpr DWORD click_through =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
constexpr DWORD takes_clicks = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr DWORD extended_styles[face_window_count] = {click_through, click_through, takes_clicks,
                                                      takes_clicks,  click_through, takes_clicks};

bool excluded_from_capture(HWND window) {
  if (!SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE)) return false;
  DWORD affinity = 0;
  return GetWindowDisplayAffinity(window, &affinity) && affinity == WDA_EXCLUDEFROMCAPTURE;
}

}  // namespace

FaceWindows::~FaceWindows() {
  for (HWND w : windows_)
    if (w) DestroyWindow(w);
}

LRESULT CALLBACK bar_text_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Windows keeps a no-activate window from taking the activation on a
  // click by itself, Wine does not: say so explicitly, so a click on the bar
  // leaves the person's window in front on both.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(window, message, wparam, lparam);
}

bool running_on_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

ExclusionVerdict exclusion_verdict(bool kept, bool on_wine) {
  if (kept) return ExclusionVerdict::Kept;
  return on_wine ? ExclusionVerdict::AcceptedOnWine : ExclusionVerdict::Refused;
}

Result<std::unique_ptr<BarWindows>> WindowsPlatform::make_native_window(bool keep_out_of_captures) const {
  // The windows measure in physical pixels, like every screen coordinate.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Only an app run makes these windows, and only an app run asks UI
  // Automation: its workers start now, so no query waits for COM to start.
  start_automation_workers();

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = bar_text_box_proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = face_class;
  // A second call finds the class registered already, which is just as good.
  RegisterClassW(&wc);

  std::array<HWND, face_window_count> made{};
  // A failed start-up keeps no windows: nothing would ever pump or destroy them.
  auto give_up = [&made](const char* why) -> Result<std::unique_ptr<BarWindows>> {
    FaceWindows discarded(made);
    return fail(why);
  };
  bool warned = false;
  for (std::size_t i = 0; i < face_window_count; ++i) {
    HWND w = CreateWindowExW(extended_styles[i], face_class, L"Sorvel", WS_POPUP, 0, 0, 1, 1, nullptr,
                             nullptr, module, nullptr);
    if (!w) return give_up("I could not make my window.");
    made[i] = w;
    if (!keep_out_of_captures) continue;
    switch (exclusion_verdict(excluded_from_capture(w), running_on_wine())) {
      case ExclusionVerdict::Kept:
        break;
      case ExclusionVerdict::AcceptedOnWine:
        if (!warned) make_std_console()->err(std::string(wine_shows_own_windows) + "\n");
        warned = true;
        break;
      case ExclusionVerdict::Refused:
        return give_up("I could not keep myself out of screenshots.");
    }
  }
  return std::unique_ptr<BarWindows>(std::make_unique<FaceWindows>(made));
}

}  // namespace sorvel

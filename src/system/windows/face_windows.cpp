#include "system/windows/face_windows.h"

#include <algorithm>
#include <string>
#include <utility>

#include "system/windows/automation_workers.h"
#include "system/windows/entry.h"
#include "system/windows/windows_platform.h"
#include "unicode.h"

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
  for (Surface& surface : surfaces_) release(surface);
  for (HWND w : windows_)
    if (w) DestroyWindow(w);
}

void FaceWindows::release(Surface& surface) {
  if (surface.memory && surface.old) SelectObject(surface.memory, surface.old);
  if (surface.bitmap) DeleteObject(surface.bitmap);
  if (surface.memory) DeleteDC(surface.memory);
  surface = Surface{};
}

FaceWindows::Surface* FaceWindows::surface_for(std::size_t index, HDC screen, std::uint32_t width,
                                               std::uint32_t height) {
  Surface& surface = surfaces_[index];
  if (surface.bits && surface.width == width && surface.height == height) return &surface;
  release(surface);
  surface.memory = CreateCompatibleDC(screen);
  if (!surface.memory) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  surface.bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &surface.bits, nullptr, 0);
  if (!surface.bitmap || !surface.bits) {
    release(surface);
    return nullptr;
  }
  surface.old = SelectObject(surface.memory, surface.bitmap);
  surface.width = width;
  surface.height = height;
  return &surface;
}

namespace {

// The text box's events and a high surrogate waiting for its low half; only
// the UI thread, which owns the windows, touches them.
thread_local std::vector<BarEvent> bar_events;
thread_local wchar_t pending_surrogate = 0;

bool is_high_surrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

std::string utf16_units_to_utf8(const wchar_t* units, std::size_t count) {
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(units[i]);
  return utf16_to_utf8(text);
}

bool entered_on_keyboard() {
  INPUT_MESSAGE_SOURCE source{};
  return GetCurrentInputMessageSource(&source) && source.originId == IMO_HARDWARE;
}

void paste_clipboard(HWND window) {
  if (!OpenClipboard(window)) return;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* units = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (!units) {
    CloseClipboard();
    return;
  }
  std::string text = pasted_text(units, GlobalSize(data) / sizeof(wchar_t));
  GlobalUnlock(data);
  CloseClipboard();
  bar_events.push_back(BarEvent{BarEvent::Kind::Text, std::move(text)});
}

void typed_unit(HWND window, wchar_t c) {
  if (c == 0x08 || c == 0x7F) {
    bar_events.push_back(BarEvent{BarEvent::Kind::Backspace});
    return;
  }
  if (c == 0x16) {
    paste_clipboard(window);
    return;
  }
  if (c < 0x20) return;
  if (is_high_surrogate(c)) {
    pending_surrogate = c;
    return;
  }
  const wchar_t high = std::exchange(pending_surrogate, 0);
  wchar_t pair[2] = {high, c};
  // A low half without its high one stands alone and becomes U+FFFD.
  std::string text = high && is_low_surrogate(c) ? utf16_units_to_utf8(pair, 2) : utf16_units_to_utf8(&c, 1);
  bar_events.push_back(BarEvent{BarEvent::Kind::Text, std::move(text)});
}

void set_no_activate(HWND window, bool on) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const LONG_PTR wanted =
      on ? (style | WS_EX_NOACTIVATE) : (style & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE));
  if (wanted != style) SetWindowLongPtrW(window, GWL_EXSTYLE, wanted);
}

}  // namespace

std::string pasted_text(const wchar_t* units, std::size_t count, std::size_t max_units) {
  const std::size_t n = std::min(count, max_units);
  std::size_t end = 0;
  while (end < n && units[end] != 0) ++end;
  return utf16_units_to_utf8(units, end);
}

LRESULT CALLBACK bar_text_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEACTIVATE:
      // Windows keeps a no-activate window from taking the activation on a
      // click by itself, Wine does not: say so explicitly, so a click on the
      // bar leaves the person's window in front on both.
      return MA_NOACTIVATE;
    case WM_CLOSE:
      return 0;
    case WM_PAINT:
      // The pictures reach the windows through UpdateLayeredWindow alone.
      // Wine still asks a layered window that moved or took a picture to
      // paint, and the default answer, a whole paint with a device context,
      // costs a quarter of a millisecond each time, twice a working frame.
      ValidateRect(window, nullptr);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        bar_events.push_back(BarEvent{BarEvent::Kind::FocusLost});
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        bar_events.push_back(BarEvent{BarEvent::Kind::Enter, "", entered_on_keyboard()});
        return 0;
      }
      if (wparam == VK_ESCAPE) {
        bar_events.push_back(BarEvent{BarEvent::Kind::Escape});
        return 0;
      }
      break;
    case WM_CHAR:
      typed_unit(window, static_cast<wchar_t>(wparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool FaceWindows::paint_layered(BarWindow which, std::int32_t x, std::int32_t y, const Canvas& canvas) {
  const std::size_t index = static_cast<std::size_t>(which);
  if (index >= face_window_count || canvas.width == 0 || canvas.height == 0 ||
      canvas.width > static_cast<std::uint32_t>(INT32_MAX) ||
      canvas.height > static_cast<std::uint32_t>(INT32_MAX) ||
      canvas.pixels.size() < std::uint64_t{canvas.width} * canvas.height * 4)
    return false;
  HWND w = windows_[index];
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HDC screen = GetDC(nullptr);
  Surface* surface = screen ? surface_for(index, screen, canvas.width, canvas.height) : nullptr;
  bool updated = false;
  if (surface) {
    const std::uint8_t* from = canvas.pixels.data();
    auto* to = static_cast<std::uint8_t*>(surface->bits);
    const std::uint64_t pixels = std::uint64_t{canvas.width} * canvas.height;
    // GDI may still be reading the bitmap for the last picture.
    GdiFlush();
    for (std::uint64_t i = 0; i < pixels; ++i, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
    POINT destination{x, y}, source{0, 0};
    SIZE size{static_cast<LONG>(canvas.width), static_cast<LONG>(canvas.height)};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    updated =
        UpdateLayeredWindow(w, screen, &destination, &size, surface->memory, &source, 0, &blend, ULW_ALPHA);
  }
  if (screen) ReleaseDC(nullptr, screen);
  if (before) SetThreadDpiAwarenessContext(before);
  if (!updated) return false;
  if (!shown_[index]) {
    ShowWindow(w, SW_SHOWNOACTIVATE);
    shown_[index] = true;
    // Each newly shown window goes up in index order, so the caption ends on
    // top and the screen drawings lowest whatever appeared first.
    for (std::size_t i = 0; i < face_window_count; ++i)
      if (shown_[i])
        SetWindowPos(windows_[i], HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return true;
}

void FaceWindows::hide_layered(BarWindow which) {
  const std::size_t index = static_cast<std::size_t>(which);
  if (index >= face_window_count || !shown_[index]) return;
  ShowWindow(windows_[index], SW_HIDE);
  shown_[index] = false;
}

void FaceWindows::set_click_through(BarWindow which, bool on) {
  const std::size_t index = static_cast<std::size_t>(which);
  if (index >= face_window_count || click_through_[index] == on) return;
  click_through_[index] = on;
  HWND w = windows_[index];
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_EXSTYLE);
  const LONG_PTR wanted =
      on ? (style | WS_EX_TRANSPARENT) : (style & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
  if (wanted != style) SetWindowLongPtrW(w, GWL_EXSTYLE, wanted);
}

std::vector<BarEvent> FaceWindows::pump_bar_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return std::exchange(bar_events, {});
}

bool FaceWindows::take_bar_focus() {
  HWND face = window(BarWindow::FaceLayer);
  HWND front = GetForegroundWindow();
  if (front != face) remembered_foreground_ = front;
  set_no_activate(face, false);
  SetForegroundWindow(face);
  SetFocus(face);
  bool taken = GetForegroundWindow() == face;
  if (!taken) {
    // Windows lets a program take the foreground right after a key of its
    // own; Alt is the one key that does nothing else on its own.
    const WindowsPlatform platform;
    (void)platform.send_input(InputAction::press_key(Key::of(Key::Kind::Alt)));
    SetForegroundWindow(face);
    SetFocus(face);
    (void)platform.send_input(InputAction::release_key(Key::of(Key::Kind::Alt)));
    taken = GetForegroundWindow() == face;
    if (!taken) set_no_activate(face, true);
  }
  // What was typed before the box opened, or while it opened, is not the
  // box's.
  bar_events.clear();
  return taken;
}

void FaceWindows::give_focus_back() {
  HWND face = window(BarWindow::FaceLayer);
  if (GetForegroundWindow() == face && remembered_foreground_) SetForegroundWindow(remembered_foreground_);
  set_no_activate(face, true);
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

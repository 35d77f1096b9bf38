// Monitors, screen capture, work areas, the front window and the pointer on
// Windows. Every operation here reads or writes screen coordinates, so each
// first puts its thread into per-monitor DPI awareness: all coordinates are
// physical pixels on the virtual desktop.
#include "screen.h"

#include <windows.h>

#include <new>
#include <optional>
#include <vector>

#include "system/windows/dpi.h"
#include "system/windows/open_windows.h"
#include "system/windows/owners.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

constexpr char kBlackScreen[] = "The screen came out black. It may be protected or locked.";
constexpr char kNoCapture[] = "The screen could not be captured. It may be locked.";

// GetDpiForMonitor lives in shcore.dll, which not every Windows has; it is
// looked up once so a missing one reads as 96 DPI.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

GetDpiForMonitorFn dpi_for_monitor() {
  static const GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore) return GetDpiForMonitorFn{nullptr};
    // Through the generic function type, which every function pointer casts to.
    return reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  return fn;
}

ScreenRect rect_of(const RECT& r) {
  return rect_from_edges(r.left, r.top, r.right, r.bottom);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM into) {
  auto* list = reinterpret_cast<std::vector<MonitorInfo>*>(into);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;  // 104
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  UINT dpi_x = 96, dpi_y = 96;
  if (auto fn = dpi_for_monitor()) fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y);
  MonitorInfo m;
  std::size_t len = 0;
  while (len < std::size(info.szDevice) && info.szDevice[len] != L'\0') ++len;
  m.name = from_wide(std::wstring_view(info.szDevice, len));
  m.rect = rect_of(info.rcMonitor);
  m.dpi = dpi_x;
  list->push_back(std::move(m));
  return TRUE;
}

// Whether the process runs elevated; none when that cannot be told.
std::optional<bool> process_elevated(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return std::nullopt;
  const UniqueHandle token(opened);
  TOKEN_ELEVATION e{};
  DWORD n = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &e, sizeof e, &n)) return std::nullopt;
  return e.TokenIsElevated != 0;
}

bool own_process_elevated() {
  return process_elevated(GetCurrentProcess()).value_or(false);
}

// True when the window's process is elevated or cannot be looked at.
bool window_process_elevated(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return true;
  return process_elevated(process.get()).value_or(true);
}

}  // namespace

Result<std::vector<MonitorInfo>> WindowsPlatform::monitors() const {
  use_physical_pixels();
  std::vector<MonitorInfo> list;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
  if (list.empty()) return fail("Windows shows no screen.");
  sort_monitors(list);
  return list;
}

Result<ScreenCapture> WindowsPlatform::capture_screen(const MonitorInfo& m) const {
  use_physical_pixels();
  const ScreenRect r = m.rect;
  if (r.width <= 0 || r.height <= 0) return fail(kNoCapture);
  ScreenCapture capture;
  capture.width = r.width;
  capture.height = r.height;
  try {
    capture.pixels.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4, 0);
  } catch (const std::bad_alloc&) {
    return fail(kNoCapture);
  }

  const ScreenDc screen(GetDC(nullptr));
  if (!screen) return fail(kNoCapture);
  const UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  if (!memory) return fail(kNoCapture);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
  bi.bmiHeader.biWidth = r.width;
  bi.bmiHeader.biHeight = -r.height;  // rows top down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const UniqueBitmap dib(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool copied = false;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(memory.get(), dib.get());
    if (BitBlt(memory.get(), 0, 0, r.width, r.height, screen.get(), r.x, r.y, SRCCOPY | CAPTUREBLT)) {
      GdiFlush();
      memcpy(capture.pixels.data(), bits, capture.pixels.size());
      copied = true;
    }
    SelectObject(memory.get(), old);
  }
  if (!copied) return fail(kNoCapture);
  if (!make_opaque_and_check_seen(capture.pixels)) return fail(kBlackScreen);
  return capture;
}

ScreenRect WindowsPlatform::work_area_at(const MonitorInfo& m) const {
  use_physical_pixels();
  const auto [cx, cy] = rect_centre(m.rect);
  HMONITOR monitor = MonitorFromPoint(POINT{cx, cy}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return m.rect;
  return rect_of(info.rcWork);
}

std::optional<WindowInfo> WindowsPlatform::front_window() const {
  use_physical_pixels();
  HWND front = GetForegroundWindow();
  if (!front) return std::nullopt;
  WindowInfo info;
  RECT r{};
  if (GetWindowRect(front, &r)) info.rect = rect_of(r);
  info.title = window_title(front);
  info.id = window_id_of(front);
  info.app = process_image_name(front);
  info.elevated = !own_process_elevated() && window_process_elevated(front);
  return info;
}

std::pair<std::int32_t, std::int32_t> WindowsPlatform::cursor_position() const {
  use_physical_pixels();
  POINT p{};
  if (!GetCursorPos(&p)) return {0, 0};
  return {p.x, p.y};
}

}  // namespace sorvel

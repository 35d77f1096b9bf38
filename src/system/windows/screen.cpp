// Monitors, screen capture, work areas, the front window and the pointer on
// Windows. Every operation here reads or writes screen coordinates, so each
// first puts its thread into per-monitor DPI awareness: all coordinates are
// physical pixels on the virtual desktop.
#include "screen.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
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

// A process's elevation is fixed for its life.
bool own_process_elevated() {
  static const bool elevated = process_elevated(GetCurrentProcess()).value_or(false);
  return elevated;
}

// The front window's process as the front-window query tells it: its app
// name, and whether it is elevated or cannot be looked at.
struct FrontProcess {
  std::uint32_t pid = 0;
  UniqueHandle process;
  std::string app;
  bool elevated = true;
};

// The last front window's process, kept open: while the handle is open its
// id names no other process, and a process's image and elevation never
// change, so a front window of the same process is answered without asking
// Windows again. That was about ten calls, most of them round trips to the
// wineserver under Wine, in every front-window query, and typing makes one
// before each character.
std::mutex front_process_lock;
FrontProcess front_process;

std::pair<std::string, bool> window_process(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::lock_guard g(front_process_lock);
  if (pid != 0 && pid == front_process.pid && front_process.process)
    return {front_process.app, front_process.elevated};
  FrontProcess now;
  now.pid = pid;
  if (pid != 0) now.process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (now.process) {
    now.app = process_image_name(now.process.get());
    now.elevated = process_elevated(now.process.get()).value_or(true);
  }
  std::pair<std::string, bool> facts{now.app, now.elevated};
  front_process = std::move(now);
  return facts;
}

// The bitmap a thread copies the screen into, kept from one copy to the next
// while the size stays (a monitor's worth of memory for each thread that
// copies the screen, given back when the thread ends): making a new section
// for every copy, then filling the picture before copying into it, was about
// a quarter of a copy's time under Wine.
struct CopyBitmap {
  UniqueMemoryDc dc;
  UniqueBitmap dib;
  void* bits = nullptr;
  std::int32_t width = 0, height = 0;
  HGDIOBJ old = nullptr;
  CopyBitmap() = default;
  CopyBitmap(const CopyBitmap&) = delete;
  CopyBitmap& operator=(const CopyBitmap&) = delete;
  // A bitmap still selected into its context cannot be deleted.
  ~CopyBitmap() {
    if (dc && old) SelectObject(dc.get(), old);
  }
};

CopyBitmap* copy_bitmap(HDC screen, std::int32_t width, std::int32_t height) {
  thread_local std::unique_ptr<CopyBitmap> kept;
  if (kept && kept->width == width && kept->height == height) return kept.get();
  kept.reset();
  auto made = std::make_unique<CopyBitmap>();
  made->dc.reset(CreateCompatibleDC(screen));
  if (!made->dc) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // rows top down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  made->dib.reset(CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &made->bits, nullptr, 0));
  if (!made->dib || !made->bits) return nullptr;
  made->old = SelectObject(made->dc.get(), made->dib.get());
  made->width = width;
  made->height = height;
  kept = std::move(made);
  return kept.get();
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
  const ScreenDc screen(GetDC(nullptr));
  if (!screen) return fail(kNoCapture);
  CopyBitmap* bitmap = copy_bitmap(screen.get(), r.width, r.height);
  if (!bitmap) return fail(kNoCapture);
  if (!BitBlt(bitmap->dc.get(), 0, 0, r.width, r.height, screen.get(), r.x, r.y, SRCCOPY | CAPTUREBLT))
    return fail(kNoCapture);
  GdiFlush();
  ScreenCapture capture;
  capture.width = r.width;
  capture.height = r.height;
  const auto* bits = static_cast<const std::uint8_t*>(bitmap->bits);
  const std::size_t bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4;
  try {
    capture.pixels = take_pooled_bytes(bytes);
    capture.pixels.assign(bits, bits + bytes);
  } catch (const std::bad_alloc&) {
    return fail(kNoCapture);
  }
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
  auto [app, elevated] = window_process(front);
  info.app = std::move(app);
  info.elevated = !own_process_elevated() && elevated;
  return info;
}

std::pair<std::int32_t, std::int32_t> WindowsPlatform::cursor_position() const {
  use_physical_pixels();
  POINT p{};
  if (!GetCursorPos(&p)) return {0, 0};
  return {p.x, p.y};
}

}  // namespace sorvel

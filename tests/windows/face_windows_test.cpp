// The six face and bar windows against the real window manager (Wine).
#include "system/windows/face_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {
namespace {

constexpr DWORD style_bits =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

std::wstring class_of(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring title_of(HWND w) {
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  return title;
}

const FaceWindows& face_windows(const Result<std::unique_ptr<BarWindows>>& made) {
  auto* windows = dynamic_cast<const FaceWindows*>(made->get());
  EXPECT_NE(windows, nullptr);
  return *windows;
}

// What the call writes on standard error while it runs.
template <class F>
std::string stderr_of(F&& call) {
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write_end);
  call();
  SetStdHandle(STD_ERROR_HANDLE, before);
  CloseHandle(write_end);
  std::string out;
  char buf[1024];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(read_end);
  return out;
}

TEST(FaceWindows, SixHiddenOneByOneLayeredWindowsOfTheirOwnClass) {
  PlatformPtr p = make_windows_platform();
  std::array<HWND, face_window_count> handles{};
  {
    auto made = p->make_native_window(false);
    ASSERT_TRUE(made.has_value()) << made.error();
    const FaceWindows& windows = face_windows(made);
    handles = windows.windows();
    EXPECT_EQ(windows.remembered_foreground(), nullptr);
    const DWORD expected[face_window_count] = {style_bits,
                                               style_bits,
                                               style_bits & ~WS_EX_TRANSPARENT,
                                               style_bits & ~WS_EX_TRANSPARENT,
                                               style_bits,
                                               style_bits & ~WS_EX_TRANSPARENT};
    for (std::size_t i = 0; i < face_window_count; ++i) {
      SCOPED_TRACE(i);
      HWND w = handles[i];
      ASSERT_TRUE(IsWindow(w));
      EXPECT_EQ(class_of(w), L"Sorvel");
      EXPECT_EQ(title_of(w), L"Sorvel");
      EXPECT_FALSE(IsWindowVisible(w));
      EXPECT_EQ(GetParent(w), nullptr);
      EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());
      const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
      EXPECT_TRUE(style & WS_POPUP);
      EXPECT_FALSE(style & WS_VISIBLE);
      EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)) & style_bits, expected[i]);
      RECT r{};
      ASSERT_TRUE(GetWindowRect(w, &r));
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.right - r.left, 1);
      EXPECT_EQ(r.bottom - r.top, 1);
    }
    EXPECT_EQ(std::set<HWND>(handles.begin(), handles.end()).size(), face_window_count);
  }
  // Dropping the object destroyed its windows.
  for (HWND w : handles) EXPECT_FALSE(IsWindow(w));
}

TEST(FaceWindows, ASecondCallMakesSixMoreOfTheRegisteredClass) {
  PlatformPtr p = make_windows_platform();
  auto first = p->make_native_window(false);
  auto second = p->make_native_window(false);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  std::set<HWND> all;
  for (HWND w : face_windows(first).windows()) all.insert(w);
  for (HWND w : face_windows(second).windows()) all.insert(w);
  EXPECT_EQ(all.size(), 2 * face_window_count);
  second->reset();
  for (HWND w : face_windows(first).windows()) EXPECT_TRUE(IsWindow(w));
}

TEST(FaceWindows, KeptOutOfCapturesOnWindowsAndAcceptedWithOneWarningOnWine) {
  PlatformPtr p = make_windows_platform();
  Result<std::unique_ptr<BarWindows>> made = fail("not made");
  const std::string err = stderr_of([&] { made = p->make_native_window(true); });
  ASSERT_TRUE(made.has_value()) << made.error();
  if (running_on_wine()) {
    EXPECT_EQ(err, std::string(wine_shows_own_windows) + "\n");
  } else {
    EXPECT_EQ(err, "");
    for (HWND w : face_windows(made).windows()) {
      DWORD affinity = 0;
      EXPECT_TRUE(GetWindowDisplayAffinity(w, &affinity));
      EXPECT_EQ(affinity, static_cast<DWORD>(WDA_EXCLUDEFROMCAPTURE));
    }
  }
  // Without the exclusion nothing is said.
  EXPECT_EQ(stderr_of([&] { made = p->make_native_window(false); }), "");
}

// Pumps this thread's messages for a while, so clicks and activations land.
void pump_for(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

void click_at(int x, int y) {
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  INPUT in[3] = {};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = static_cast<LONG>(((x - vx) * 65535LL + (w - 1) / 2) / (w - 1));
  in[0].mi.dy = static_cast<LONG>(((y - vy) * 65535LL + (h - 1) / 2) / (h - 1));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  in[1] = in[0];
  in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  in[2] = in[0];
  in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

TEST(FaceWindows, AClickOnAWindowThatTakesClicksLeavesThePersonsWindowInFront) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  HWND bar = face_windows(made).windows()[2];

  // The person's window, in front.
  HWND person = CreateWindowExW(0, L"STATIC", L"person", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(person, nullptr);
  SetForegroundWindow(person);
  pump_for(200);
  ASSERT_EQ(GetForegroundWindow(), person);

  SetLayeredWindowAttributes(bar, 0, 255, LWA_ALPHA);
  SetWindowPos(bar, HWND_TOPMOST, 600, 400, 100, 100, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  pump_for(200);
  ASSERT_EQ(WindowFromPoint(POINT{650, 450}), bar);
  EXPECT_EQ(GetForegroundWindow(), person);

  click_at(650, 450);
  pump_for(300);
  EXPECT_EQ(GetForegroundWindow(), person);
  EXPECT_NE(GetActiveWindow(), bar);
  DestroyWindow(person);
}

TEST(FaceWindows, OnlyWineMayLetTheExclusionFail) {
  EXPECT_EQ(exclusion_verdict(true, false), ExclusionVerdict::Kept);
  EXPECT_EQ(exclusion_verdict(true, true), ExclusionVerdict::Kept);
  EXPECT_EQ(exclusion_verdict(false, true), ExclusionVerdict::AcceptedOnWine);
  EXPECT_EQ(exclusion_verdict(false, false), ExclusionVerdict::Refused);
}

}  // namespace
}  // namespace sorvel

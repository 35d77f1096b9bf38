// The six face and bar windows against the real window manager (Wine).
#include "system/windows/face_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "input_window.h"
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

// A picture of one colour, premultiplied RGBA.
Canvas solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
             std::uint8_t a) {
  Canvas c{width, height, {}};
  c.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
    c.pixels[i] = r;
    c.pixels[i + 1] = g;
    c.pixels[i + 2] = b;
    c.pixels[i + 3] = a;
  }
  return c;
}

FaceWindows& face_windows_of(Result<std::unique_ptr<BarWindows>>& made) {
  return *dynamic_cast<FaceWindows*>(made->get());
}

// A black window of the test's own to paint over, with the person's window
// in front.
struct Backdrop {
  HWND window = nullptr;
  Backdrop() {
    window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"backdrop", WS_POPUP | WS_VISIBLE | SS_BLACKRECT, 0,
                             0, 600, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window);
    pump_for(200);
  }
  ~Backdrop() { DestroyWindow(window); }
};

COLORREF screen_pixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

TEST(FaceWindows, AFirstPaintShowsAWindowUnactivatedAndRestacksTheShownOnes) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  Backdrop backdrop;
  ASSERT_EQ(GetForegroundWindow(), backdrop.window);

  // Shown in an order of their own; stacked in the windows' own. Window i
  // stands at 20 + 30 i, 60 pixels square, so each overlaps the next.
  const BarWindow order[] = {BarWindow::CaptionLayer, BarWindow::StepsLayer, BarWindow::FaceLayer,
                             BarWindow::GlowLayer,    BarWindow::OrbLayer,   BarWindow::BarLayer};
  const auto colour = [](std::size_t i) { return static_cast<std::uint8_t>(40 + 40 * i); };
  for (BarWindow b : order) {
    const auto i = static_cast<std::size_t>(b);
    EXPECT_TRUE(w.paint_layered(b, 20 + 30 * static_cast<int>(i), 100, solid(60, 60, colour(i), 0, 0, 255)));
    EXPECT_TRUE(IsWindowVisible(w.window(b)));
    EXPECT_TRUE(w.shown(b));
  }
  pump_for(200);
  EXPECT_EQ(GetForegroundWindow(), backdrop.window);
  // Where two overlap, the higher index shows.
  for (std::size_t i = 0; i + 1 < face_window_count; ++i) {
    SCOPED_TRACE(i);
    const int x = 20 + 30 * static_cast<int>(i) + 45;
    EXPECT_TRUE(testing::wait_until([&] {
      pump_for(20);
      return GetRValue(screen_pixel(x, 130)) == colour(i + 1);
    }));
  }
}

TEST(FaceWindows, AHalfTransparentPictureShowsItsPremultipliedBytesOverBlack) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  Backdrop backdrop;
  // Red 200 at alpha 128, premultiplied: 100 over black stays 100.
  ASSERT_TRUE(w.paint_layered(BarWindow::FaceLayer, 100, 100, solid(80, 60, 100, 20, 0, 128)));
  COLORREF c = 0;
  ASSERT_TRUE(testing::wait_until([&] {
    pump_for(20);
    c = screen_pixel(140, 130);
    return GetRValue(c) != 0;
  }));
  EXPECT_NEAR(GetRValue(c), 100, 2);
  EXPECT_NEAR(GetGValue(c), 20, 2);
  EXPECT_NEAR(GetBValue(c), 0, 2);
  // Red and blue are not swapped: a blue picture shows blue.
  ASSERT_TRUE(w.paint_layered(BarWindow::FaceLayer, 100, 100, solid(80, 60, 0, 0, 200, 255)));
  ASSERT_TRUE(testing::wait_until([&] {
    pump_for(20);
    c = screen_pixel(140, 130);
    return GetBValue(c) > 150;
  }));
  EXPECT_LT(GetRValue(c), 10);
  // An empty picture is refused and leaves a hidden window hidden.
  EXPECT_FALSE(w.paint_layered(BarWindow::OrbLayer, 0, 0, Canvas{}));
  EXPECT_FALSE(w.shown(BarWindow::OrbLayer));
}

// Counts the style changes of one window on this thread.
struct StyleWatch {
  static inline HWND watched = nullptr;
  static inline int changes = 0;
  HHOOK hook = nullptr;
  explicit StyleWatch(HWND w) {
    watched = w;
    changes = 0;
    hook = SetWindowsHookExW(WH_CALLWNDPROC, &StyleWatch::proc, nullptr, GetCurrentThreadId());
  }
  ~StyleWatch() { UnhookWindowsHookEx(hook); }
  static LRESULT CALLBACK proc(int code, WPARAM wparam, LPARAM lparam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code >= 0 && m->hwnd == watched && m->message == WM_STYLECHANGED) ++changes;
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
};

TEST(FaceWindows, HidingTwiceOrSettingClickThroughAsItIsWritesNothing) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  HWND bar = w.window(BarWindow::BarLayer);
  ASSERT_TRUE(w.paint_layered(BarWindow::BarLayer, 50, 50, solid(30, 30, 9, 9, 9, 255)));
  w.hide_layered(BarWindow::BarLayer);
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_FALSE(w.shown(BarWindow::BarLayer));
  w.hide_layered(BarWindow::BarLayer);
  EXPECT_FALSE(w.shown(BarWindow::BarLayer));

  StyleWatch watch(bar);
  w.set_click_through(BarWindow::BarLayer, false);
  EXPECT_EQ(StyleWatch::changes, 0);
  w.set_click_through(BarWindow::BarLayer, true);
  EXPECT_EQ(StyleWatch::changes, 1);
  EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  w.set_click_through(BarWindow::BarLayer, true);
  EXPECT_EQ(StyleWatch::changes, 1);
  // A picture shows the window again.
  ASSERT_TRUE(w.paint_layered(BarWindow::BarLayer, 50, 50, solid(30, 30, 9, 9, 9, 255)));
  EXPECT_TRUE(IsWindowVisible(bar));
}

TEST(BarTextBox, TurnsCharactersIntoEventsAndCannotBeClosed) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  HWND face = w.window(BarWindow::FaceLayer);
  (void)w.pump_bar_messages();

  SendMessageW(face, WM_CHAR, 'a', 0);
  SendMessageW(face, WM_CHAR, 0xD83D, 0);  // U+1F600 in two halves
  SendMessageW(face, WM_CHAR, 0xDE00, 0);
  SendMessageW(face, WM_CHAR, 0xDE00, 0);  // a low half alone
  SendMessageW(face, WM_CHAR, 0xD83D, 0);  // a high half dropped by the next character
  SendMessageW(face, WM_CHAR, 'b', 0);
  SendMessageW(face, WM_CHAR, 0x08, 0);
  SendMessageW(face, WM_CHAR, 0x7F, 0);
  SendMessageW(face, WM_CHAR, 0x03, 0);  // Ctrl+C: nothing
  SendMessageW(face, WM_KEYDOWN, VK_ESCAPE, 0);
  const std::vector<BarEvent> expected = {
      {BarEvent::Kind::Text, "a"}, {BarEvent::Kind::Text, "\U0001F600"}, {BarEvent::Kind::Text, "\uFFFD"},
      {BarEvent::Kind::Text, "b"}, {BarEvent::Kind::Backspace},          {BarEvent::Kind::Backspace},
      {BarEvent::Kind::Escape}};
  EXPECT_EQ(w.pump_bar_messages(), expected);
  EXPECT_TRUE(w.pump_bar_messages().empty());

  // Alt+F4 and a close request leave every window standing.
  for (HWND h : w.windows()) {
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(h));
  }
}

TEST(BarTextBox, APasteOfTwentyThousandCharactersIsOneEventOfEightThousandUnits) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  HWND face = w.window(BarWindow::FaceLayer);
  std::string big;
  for (int i = 0; i < 20000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(p->set_clipboard_text(big));
  (void)w.pump_bar_messages();
  SendMessageW(face, WM_CHAR, 0x16, 0);
  const std::vector<BarEvent> events = w.pump_bar_messages();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, BarEvent::Kind::Text);
  EXPECT_EQ(events[0].text, big.substr(0, 8000));

  // The pasted text ends at its first NUL and keeps no half characters.
  const wchar_t units[] = {L'h', 0xD83D, L'i', 0, L'x'};
  EXPECT_EQ(pasted_text(units, 5), "h\uFFFDi");
  EXPECT_EQ(pasted_text(units, 5, 2), "h\uFFFD");
}

TEST(BarTextBox, EnterFromTheKeyboardIsHardwareAndFromAProgramIsNot) {
  PlatformPtr p = make_windows_platform();
  auto made = p->make_native_window(false);
  ASSERT_TRUE(made.has_value()) << made.error();
  FaceWindows& w = face_windows_of(made);
  HWND face = w.window(BarWindow::FaceLayer);
  ASSERT_TRUE(w.paint_layered(BarWindow::FaceLayer, 300, 300, solid(120, 120, 40, 40, 40, 255)));
  pump_for(100);
  ASSERT_TRUE(w.take_bar_focus());
  EXPECT_EQ(GetForegroundWindow(), face);
  EXPECT_TRUE(w.pump_bar_messages().empty());

  auto wait_for_enter = [&](std::vector<BarEvent>& seen) {
    return testing::wait_until(
        [&] {
          for (const BarEvent& e : w.pump_bar_messages()) seen.push_back(e);
          for (const BarEvent& e : seen)
            if (e.kind == BarEvent::Kind::Enter) return true;
          return false;
        },
        std::chrono::seconds(10));
  };
  std::vector<BarEvent> seen;
  ASSERT_TRUE(testing::run_xdotool(L"key Return"));
  ASSERT_TRUE(wait_for_enter(seen));
  for (const BarEvent& e : seen)
    if (e.kind == BarEvent::Kind::Enter) EXPECT_TRUE(e.hardware);

  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_RETURN;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
  seen.clear();
  ASSERT_TRUE(wait_for_enter(seen));
  for (const BarEvent& e : seen)
    if (e.kind == BarEvent::Kind::Enter) EXPECT_FALSE(e.hardware);

  w.give_focus_back();
  EXPECT_TRUE(GetWindowLongPtrW(face, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
}

}  // namespace
}  // namespace sorvel

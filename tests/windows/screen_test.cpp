// Monitors, screen capture and work areas against the real desktop (Wine's
// virtual display of 1280x800).
#include <gtest/gtest.h>
#include <windows.h>

#include "system/windows/windows_platform.h"
#include "windows/input_window.h"
#include "windows/stand_in_window.h"

namespace sorvel {
namespace {

using testing::StandInWindow;
using testing::wait_until;

MonitorInfo primary(const Platform& p) {
  auto list = p.monitors();
  EXPECT_TRUE(list) << list.error();
  for (const MonitorInfo& m : list.value_or(std::vector<MonitorInfo>{}))
    if (m.rect.x == 0 && m.rect.y == 0) return m;
  ADD_FAILURE() << "no monitor at (0, 0)";
  return {};
}

TEST(ScreenTest, MonitorsListTheVirtualDisplay) {
  PlatformPtr p = make_windows_platform();
  auto list = p->monitors();
  ASSERT_TRUE(list) << list.error();
  ASSERT_FALSE(list->empty());
  for (std::size_t i = 1; i < list->size(); ++i) EXPECT_LE((*list)[i - 1].name, (*list)[i].name);
  const MonitorInfo m = primary(*p);
  EXPECT_EQ(m.rect, (ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  EXPECT_TRUE(m.name.starts_with("\\\\.\\")) << m.name;
  EXPECT_GE(m.dpi, 96u);
  // What Wine gives for per-monitor awareness is noted, not required.
  const bool v2 = AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(),
                                               DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ::testing::Test::RecordProperty("per_monitor_v2", v2 ? "yes" : "no");
}

TEST(ScreenTest, AWindowOfKnownColourIsCapturedWithItsPixels) {
  PlatformPtr p = make_windows_platform();
  const MonitorInfo m = primary(*p);
  StandInWindow w({L"Sorvel colour test", RGB(0x33, 0x66, 0xCC), RECT{100, 120, 420, 340}, true});
  ASSERT_NE(w.window(), nullptr);
  Result<ScreenCapture> shot = fail("not yet");
  auto pixel = [&](int x, int y) {
    const std::uint8_t* px = shot->pixels.data() + (static_cast<std::size_t>(y) * shot->width + x) * 4;
    return RGB(px[2], px[1], px[0]);  // the capture holds blue, green, red
  };
  // The window paints once it is mapped; poll until the capture shows it.
  EXPECT_TRUE(wait_until([&] {
    shot = p->capture_screen(m);
    return shot && pixel(260, 230) == RGB(0x33, 0x66, 0xCC);
  })) << (shot ? "" : shot.error());
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, m.rect.width);
  ASSERT_EQ(shot->height, m.rect.height);
  ASSERT_EQ(shot->pixels.size(), static_cast<std::size_t>(m.rect.width) * m.rect.height * 4);
  for (POINT inside : {POINT{101, 121}, POINT{418, 121}, POINT{101, 338}, POINT{418, 338}})
    EXPECT_EQ(pixel(inside.x, inside.y), RGB(0x33, 0x66, 0xCC)) << inside.x << "," << inside.y;
  for (std::size_t i = 3; i < shot->pixels.size(); i += 4)
    ASSERT_EQ(shot->pixels[i], 255) << "pixel " << i / 4;
}

TEST(ScreenTest, AnAllBlackScreenGivesTheBlackSentence) {
  PlatformPtr p = make_windows_platform();
  const MonitorInfo m = primary(*p);
  StandInWindow cover({L"Sorvel black test", RGB(0, 0, 0),
                       RECT{m.rect.x, m.rect.y, m.rect.x + m.rect.width, m.rect.y + m.rect.height}, true});
  ASSERT_NE(cover.window(), nullptr);
  Result<ScreenCapture> shot = fail("not yet");
  EXPECT_TRUE(wait_until([&] {
    shot = p->capture_screen(m);
    return !shot;
  }));
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "The screen came out black. It may be protected or locked.");
}

TEST(ScreenTest, ACaptureOfNoPixelsFails) {
  PlatformPtr p = make_windows_platform();
  MonitorInfo empty{"\\\\.\\NOTHING", ScreenRect{0, 0, 0, 0}, 96};
  auto shot = p->capture_screen(empty);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "The screen could not be captured. It may be locked.");
}

TEST(ScreenTest, WorkAreaOfTheNearestMonitor) {
  PlatformPtr p = make_windows_platform();
  const MonitorInfo m = primary(*p);
  const ScreenRect work = p->work_area_at(m);
  EXPECT_GT(work.width, 0);
  EXPECT_GT(work.height, 0);
  EXPECT_GE(work.x, m.rect.x);
  EXPECT_GE(work.y, m.rect.y);
  EXPECT_LE(work.x + work.width, m.rect.x + m.rect.width);
  EXPECT_LE(work.y + work.height, m.rect.y + m.rect.height);
  // A monitor far off the desktop gets the work area of the one nearest to it.
  MonitorInfo distant{"\\\\.\\GONE", ScreenRect{100000, 100000, 1920, 1080}, 96};
  EXPECT_EQ(p->work_area_at(distant), work);
}

TEST(ScreenTest, CursorPositionIsOnTheDesktop) {
  PlatformPtr p = make_windows_platform();
  ASSERT_TRUE(SetCursorPos(321, 234));
  POINT want{};
  GetCursorPos(&want);
  const auto [x, y] = p->cursor_position();
  EXPECT_EQ(x, want.x);
  EXPECT_EQ(y, want.y);
}

}  // namespace
}  // namespace sorvel

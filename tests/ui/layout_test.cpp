#include "ui/layout.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fixed_font_stack.h"
#include "support/ui_fixture.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::UiFixture;

const MonitorInfo left_monitor{"L", {0, 0, 1920, 1080}, 96};
const MonitorInfo right_monitor{"R", {1920, 0, 2880, 1620}, 144};

TEST(MonitorForFace, PicksByTheFaceBoxCentreAtEachMonitorsScale) {
  UiFixture f;
  f.monitors({left_monitor, right_monitor});
  struct Case {
    std::int32_t x, y;
    std::string expected;
  };
  // At 96 DPI the centre is 62, 60 in; at 144 DPI 93, 90.
  const Case cases[] = {
      {100, 100, "L"}, {1857, 100, "L"}, {1858, 100, "R"}, {9000, 9000, "L"}, {-500, -500, "L"}};
  for (const Case& c : cases) {
    auto m = monitor_for_face(*f.platform, c.x, c.y);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, c.expected) << c.x << "," << c.y;
  }
  // Without a monitor on (0, 0), the first listed.
  f.monitors({right_monitor, MonitorInfo{"X", {5000, 0, 100, 100}, 96}});
  EXPECT_EQ(monitor_for_face(*f.platform, 9000, 9000)->name, "R");
  f.monitors({});
  EXPECT_FALSE(monitor_for_face(*f.platform, 0, 0));
  f.platform->monitor_list = fail("Windows shows no screen.");
  EXPECT_FALSE(monitor_for_face(*f.platform, 0, 0));
}

TEST(FollowFaceMonitor, PullsTheFaceInsideEveryOneAndAHalfSeconds) {
  UiFixture f;
  f.monitors({MonitorInfo{"M", {0, 0, 1920, 1080}, 144}});
  f.platform->work_area = ScreenRect{0, 0, 1920, 1040};
  f.ui.face_x = 1900;
  f.ui.face_y = 1000;
  follow_face_monitor(f.ui, 10s);
  EXPECT_EQ(f.ui.scale, 1.5f);
  // The kept box is 186 × 225 at 150 %.
  EXPECT_EQ(f.ui.face_x, 1920 - 186);
  EXPECT_EQ(f.ui.face_y, 1040 - 225);
  f.ui.face_x = -50;
  follow_face_monitor(f.ui, 11s);
  EXPECT_EQ(f.ui.face_x, -50);
  follow_face_monitor(f.ui, 9s);  // a clock before the last check
  EXPECT_EQ(f.ui.face_x, -50);
  follow_face_monitor(f.ui, 11500ms);
  EXPECT_EQ(f.ui.face_x, 0);
  // No monitors: everything stays.
  f.monitors({});
  f.ui.face_x = -50;
  follow_face_monitor(f.ui, 20s);
  EXPECT_EQ(f.ui.face_x, -50);
  EXPECT_EQ(f.ui.scale, 1.5f);
}

TEST(TrackFacePointer, HoversDragsFromFivePixelsAndFollowsTheMonitor) {
  UiFixture f;
  f.monitors({left_monitor, right_monitor});
  f.ui.face_x = 1700;
  f.ui.face_y = 100;
  f.platform->cursor = {1710, 110};
  track_face_pointer(f.ui);
  EXPECT_TRUE(f.ui.hover_face);
  EXPECT_FALSE(f.ui.hover_bar);
  f.ui.press = Press{0, 0, 1710, 110, 1700, 100, false, HitPart::FaceCircle};
  f.platform->cursor = {1713, 114};  // 3² + 4² = 25
  track_face_pointer(f.ui);
  EXPECT_TRUE(f.ui.press.dragging);
  EXPECT_EQ(f.ui.face_x, 1703);
  EXPECT_EQ(f.ui.face_y, 104);
  f.ui.press.dragging = false;
  f.ui.face_x = 1700;
  f.platform->cursor = {1712, 113};
  track_face_pointer(f.ui);
  EXPECT_FALSE(f.ui.press.dragging);
  EXPECT_EQ(f.ui.face_x, 1700);
  // Across onto the 150 % monitor as soon as the box's centre crosses.
  f.platform->cursor = {1710 + 300, 110};
  track_face_pointer(f.ui);
  EXPECT_TRUE(f.ui.press.dragging);
  EXPECT_EQ(f.ui.scale, 1.5f);
  EXPECT_EQ(f.ui.face_x, 2000);
  // A press on a button never drags the face.
  f.ui.press = Press{0, 0, 0, 0, 0, 0, false, HitPart::StopButton};
  f.platform->cursor = {500, 500};
  track_face_pointer(f.ui);
  EXPECT_FALSE(f.ui.press.dragging);
}

TEST(HitTestFace, OrderOfParts) {
  UiFixture f;
  f.ui.face_x = 100;
  f.ui.face_y = 100;
  BarRequest r;
  r.mode = 1;
  r.text_width = 100;
  r.face_x = 100;
  r.face_y = 100;
  r.area_width = 1280;
  f.ui.painted_bar = PaintedBar{window_size_for_mode(r), 1};
  const BarLayout& bar = f.ui.painted_bar->layout;
  const ButtonBox& stop = bar.buttons[0];
  struct Case {
    const char* what;
    bool hover;
    std::int32_t x, y;
    HitPart part;
  };
  const Case cases[] = {
      {"the top-left corner while hovering", true, 101, 101, HitPart::CloseBox},
      {"the top-left corner otherwise", false, 101, 101, HitPart::None},
      {"inside the circle near its top", false, 162, 106, HitPart::FaceCircle},
      {"the bar's top edge under the centre", false, 162, 206, HitPart::FaceCircle},
      {"the bar away from the circle", false, bar.x + 2, bar.y + 20, HitPart::BarBody},
      {"the Stop button", false, stop.x + 1, stop.y + 1, HitPart::StopButton},
      {"below the bar", false, 162, 260, HitPart::None},
  };
  for (const Case& c : cases) {
    f.ui.hover_face = c.hover;
    EXPECT_EQ(hit_test_face(f.ui, c.x, c.y), c.part) << c.what;
  }
  f.ui.painted_caption = PaintedCaption{1, ScreenRect{150, 150, 50, 20}};
  EXPECT_EQ(hit_test_face(f.ui, 160, 160), HitPart::ConfirmButton);
  f.ui.painted_caption.kind = 0;
  EXPECT_EQ(hit_test_face(f.ui, 160, 160), HitPart::FaceCircle);
}

TEST(WindowSizeForMode, WidthsButtonsAndPlace) {
  struct Case {
    const char* what;
    BarRequest request;
    BarLayout expected;
  };
  using P = HitPart;
  const Case cases[] = {
      {"question with a 300 DIP text",
       {5, 300, false, 400, 100, 0, 1920, 1, false, 0},
       {{{P::StopButton, 701, 212, 32, 32},
         {P::ConfirmButton, 601, 212, 92, 32},
         {P::CancelButton, 515, 212, 78, 32}},
        185,
        206,
        554,
        44}},
      {"stopped", {0, 50, false, 400, 100, 0, 1920, 1, false, 0}, {{}, 418, 206, 88, 44}},
      {"text box takes the cap",
       {3, 5, false, 400, 100, 0, 1920, 1, false, 0},
       {{{P::StopButton, 609, 212, 32, 32}}, 277, 206, 370, 44}},
      {"over to you with Resume",
       {2, 80, true, 400, 100, 0, 1920, 1, false, 0},
       {{{P::StopButton, 541, 212, 32, 32}, {P::ResumeButton, 455, 212, 78, 32}}, 345, 206, 234, 44}},
      {"kept right edge",
       {1, 100, false, 400, 100, 0, 1920, 1, true, 900},
       {{{P::StopButton, 862, 212, 32, 32}}, 732, 206, 168, 44}},
      {"stopped ignores the kept edge",
       {0, 50, false, 400, 100, 0, 1920, 1, true, 900},
       {{}, 418, 206, 88, 44}},
      {"pulled into the work area",
       {1, 100, false, -100, 100, 0, 1920, 1, false, 0},
       {{{P::StopButton, 130, 212, 32, 32}}, 0, 206, 168, 44}},
      {"capped by a narrow work area",
       {4, 1000, false, 0, 0, 0, 300, 1, false, 0},
       {{{P::StopButton, 262, 112, 32, 32}}, 0, 106, 300, 44}},
      {"at 150 %",
       {1, 100, false, 400, 100, 0, 1920, 1.5f, false, 0},
       {{{P::StopButton, 537, 268, 48, 48}}, 393, 259, 201, 66}},
  };
  for (const Case& c : cases) EXPECT_EQ(window_size_for_mode(c.request), c.expected) << c.what;
}

TEST(CachedTextWidth, FallsBackWithoutFontsAndRemembersOneEntry) {
  UiFixture f;
  EXPECT_FLOAT_EQ(cached_text_width(f.ui, "Listening", 14), 69.3f);
  auto* fonts = new testing::FixedFontStack;
  f.ui.text.emplace(std::unique_ptr<FontStack>(fonts), "Segoe UI");
  f.ui.width_cache.reset();
  EXPECT_FLOAT_EQ(cached_text_width(f.ui, "Listening", 14), 9 * 8.4f);
  EXPECT_TRUE(fonts->requests.back().bold);
  cached_text_width(f.ui, "Listening", 14);
  EXPECT_EQ(fonts->requests.size(), 1u);
  cached_text_width(f.ui, "Listening", 15);
  EXPECT_EQ(fonts->requests.size(), 2u);
}

}  // namespace
}  // namespace sorvel

#include "ui/frame.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/recording_rasteriser.h"
#include "support/ui_fixture.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBarWindows;
using testing::UiFixture;

// A face at (1000, 500), started at 100 s.
struct FrameFixture : UiFixture {
  FrameFixture() {
    platform->now = 100s;
    ui.started_at = ui.last_frame_at = ui.mood_since = 100s;
    ui.face_x = 1000;
    ui.face_y = 500;
    ui.work = ScreenRect{0, 0, 1920, 1080};
    windows();
  }
  FaceMotion motion_at(Duration since_start, Mood mood) {
    return face_motion(ui, mood, Instant(100s) + since_start);
  }
  static BarFrame frame(Mood mood) {
    BarFrame f;
    f.mood = static_cast<std::uint8_t>(mood);
    return f;
  }
};

TEST(FaceMotion, TheEntranceRisesPastZeroAndSettlesInFourHundredFiftyMilliseconds) {
  FrameFixture f;
  const std::pair<Duration, int> steps[] = {{0ms, -400}, {225ms, 34}, {261ms, 39},
                                            {300ms, 35}, {449ms, 0},  {450ms, 0}};
  for (const auto& [at, entrance] : steps)
    EXPECT_EQ(f.motion_at(at, Mood::Idle).entrance, entrance) << at.count();
}

TEST(FaceMotion, TheEyesFollowThePointerOnlyWhileIdleOrListening) {
  FrameFixture f;
  // The face's centre is 62 right of its left edge, 60 below its top.
  const std::pair<std::int32_t, int> offsets[] = {{119, 0}, {120, 1},  {240, 2},
                                                  {360, 3}, {2000, 3}, {-240, -2}};
  for (const auto& [dx, eye] : offsets) {
    f.platform->cursor = {1062 + dx, 560};
    EXPECT_EQ(f.motion_at(1s, Mood::Idle).eye_x, eye) << dx;
    EXPECT_EQ(f.motion_at(1s, Mood::Listening).eye_x, eye) << dx;
    EXPECT_EQ(f.motion_at(1s, Mood::Working).eye_x, 0) << dx;
  }
  f.platform->cursor = {1062, 560 + 360};
  EXPECT_EQ(f.motion_at(1s, Mood::Idle).eye_y, 3);
}

TEST(FaceMotion, BlinksWhileIdleAndTurnsWhileWorking) {
  FrameFixture f;
  EXPECT_EQ(f.motion_at(4200ms + 129ms, Mood::Idle).blink, 1);
  EXPECT_EQ(f.motion_at(4200ms + 130ms, Mood::Idle).blink, 0);
  EXPECT_EQ(f.motion_at(4200ms + 50ms, Mood::Done).blink, 0);

  // One second of 16 ms frames turns the face by 18 degrees.
  Duration t = 5s;
  f.motion_at(t, Mood::Thinking);
  f.ui.turn_angle = 0;
  for (int i = 0; i < 62; ++i) f.motion_at(t += 16ms, Mood::Thinking);
  EXPECT_NEAR(f.ui.turn_angle, 18 * 0.992, 0.01);
  EXPECT_EQ(f.motion_at(t, Mood::Thinking).turn, 178);
  // A long pause counts as 0.1 s.
  f.motion_at(t += 5s, Mood::Thinking);
  EXPECT_NEAR(f.ui.turn_angle, 18 * 1.092, 0.01);

  // Any other mood turns it back to the front and stops there.
  for (int i = 0; i < 200 && f.ui.turn_angle != 0; ++i) f.motion_at(t += 16ms, Mood::Idle);
  EXPECT_EQ(f.ui.turn_angle, 0);
  // From past 180 degrees it goes on round, not back.
  f.ui.turn_angle = 350;
  f.motion_at(t += 100ms, Mood::Idle);
  EXPECT_GT(f.ui.turn_angle, 350);
}

TEST(FaceMotion, NothingMovesWithAnimationsOff) {
  FrameFixture f;
  f.platform->animations = false;
  f.ui.hover_face = true;
  f.ui.turn_angle = 40;
  const FaceMotion m = f.motion_at(10ms, Mood::Thinking);
  EXPECT_EQ(m, FaceMotion{});
  EXPECT_EQ(f.ui.turn_angle, 40);
}

TEST(DrawWindow, PaintsOnlyWhatChanged) {
  {
    FrameFixture f;
    f.platform->animations = false;
    BarFrame frame = FrameFixture::frame(Mood::Idle);
    for (int i = 0; i < 5; ++i) {
      f.platform->advance(16ms);
      draw_window(f.ui, frame);
    }
    EXPECT_EQ(f.windows().paints(BarWindow::FaceLayer), 1);
    EXPECT_EQ(f.windows().total_paints(), 1);
  }
  {
    FrameFixture f;
    BarFrame frame = FrameFixture::frame(Mood::Thinking);
    frame.bar = BarPart{"Thinking"};
    frame.bar->mood = frame.mood;
    for (int i = 0; i < 40; ++i) {
      f.platform->advance(16ms);
      draw_window(f.ui, frame);
    }
    EXPECT_EQ(f.windows().paints(BarWindow::FaceLayer), 40);
    EXPECT_EQ(f.windows().paints(BarWindow::BarLayer), 1);
    EXPECT_TRUE(f.windows().at(BarWindow::BarLayer).shown);
    // The bar's rectangle comes before the face's.
    const auto rects = f.live.view()->snapshot().own_window_rects;
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1], (ScreenRect{1000, 500, 124, 120}));
    const BarLayout& b = f.ui.painted_bar->layout;
    EXPECT_EQ(rects[0], (ScreenRect{b.x, b.y, b.width, b.height}));
  }
}

TEST(DrawWindow, AFacePictureIsKeptOnlyForTheSameFace) {
  FrameFixture f;
  testing::RecordingRasteriser raster;
  ScopedRasteriser use(raster);
  f.platform->animations = false;
  struct Step {
    const char* name;
    Mood mood;
    bool hover;
    float scale;
    std::int32_t x;
    bool drawn;  // false: the picture kept from an earlier step
    std::uint32_t width;
  };
  const Step steps[] = {
      {"first face", Mood::Idle, false, 1.0f, 1000, true, 124},
      {"hovered", Mood::Idle, true, 1.0f, 1000, true, 124},
      {"hover gone", Mood::Idle, false, 1.0f, 1000, false, 124},
      {"another mood", Mood::Done, false, 1.0f, 1000, true, 124},
      {"back to idle", Mood::Idle, false, 1.0f, 1000, false, 124},
      {"moved", Mood::Idle, false, 1.0f, 1200, false, 124},
      {"on a larger monitor", Mood::Idle, false, 1.5f, 2500, true, 186},
      {"back on the first", Mood::Idle, false, 1.0f, 1000, false, 124},
      {"hovered again", Mood::Idle, true, 1.0f, 1000, false, 124},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    f.ui.hover_face = step.hover;
    f.ui.scale = step.scale;
    f.ui.face_x = step.x;
    const std::size_t calls = raster.calls.size();
    const int paints = f.windows().paints(BarWindow::FaceLayer);
    draw_window(f.ui, FrameFixture::frame(step.mood));
    EXPECT_EQ(f.windows().paints(BarWindow::FaceLayer), paints + 1);
    EXPECT_EQ(raster.calls.size() > calls, step.drawn);
    EXPECT_EQ(f.windows().at(BarWindow::FaceLayer).width, step.width);
  }
}

TEST(DrawWindow, AnIdleFaceSwaysAndBlinksThroughPicturesDrawnOnce) {
  FrameFixture f;
  testing::RecordingRasteriser raster;
  ScopedRasteriser use(raster);
  const BarFrame idle = FrameFixture::frame(Mood::Idle);
  int paints = 0, drawings = 0;
  for (Duration t = 0ms; t < 30s; t += 16ms) {
    f.platform->now = 100s + t;
    const std::size_t calls = raster.calls.size();
    const int painted = f.windows().paints(BarWindow::FaceLayer);
    draw_window(f.ui, idle);
    if (t < 1s) continue;  // the entrance: every frame a new picture
    paints += f.windows().paints(BarWindow::FaceLayer) - painted;
    if (raster.calls.size() > calls) ++drawings;
  }
  // Seven sway positions, each open or blinking: drawn once, then shown
  // again and again.
  EXPECT_GT(paints, 60);
  EXPECT_LE(drawings, 14);
}

TEST(DrawWindow, LosingTheOrbHidesTheGlowTooAndAGlowOffHidesItAlone) {
  FrameFixture f;
  BarFrame frame = FrameFixture::frame(Mood::Thinking);
  frame.orb = OrbPart{};
  frame.orb->x = 400;
  frame.orb->y = 300;
  frame.orb->glow = true;
  frame.orb->glow_box = ScreenRect{200, 200, 100, 40};
  draw_window(f.ui, frame);
  FakeBarWindows& w = f.windows();
  EXPECT_TRUE(w.at(BarWindow::OrbLayer).shown);
  ASSERT_TRUE(w.at(BarWindow::GlowLayer).shown);
  EXPECT_EQ(w.at(BarWindow::GlowLayer).x, 196);
  EXPECT_EQ(w.at(BarWindow::OrbLayer).x,
            400 - static_cast<std::int32_t>(w.at(BarWindow::OrbLayer).width) / 2);

  frame.orb->glow = false;
  draw_window(f.ui, frame);
  EXPECT_TRUE(w.at(BarWindow::OrbLayer).shown);
  EXPECT_FALSE(w.at(BarWindow::GlowLayer).shown);

  frame.orb->glow = true;
  draw_window(f.ui, frame);
  frame.orb.reset();
  draw_window(f.ui, frame);
  EXPECT_FALSE(w.at(BarWindow::OrbLayer).shown);
  EXPECT_FALSE(w.at(BarWindow::GlowLayer).shown);
  EXPECT_FALSE(f.ui.painted_orb);
}

TEST(DrawWindow, AQuestionPillIsTimedOnceAndTriedAgainWhenItCouldNotShow) {
  FrameFixture f;
  f.control->change([](ControlChange& c) {
    c.fields.phase = ControlPhase::Confirming;
    c.fields.confirm_deadline = 200s;
    c.fields.question_number = 7;
  });
  BarFrame frame = FrameFixture::frame(Mood::Asking);
  frame.caption = CaptionPart{1, 7, 60, "Click \"Send\"", ScreenRect{600, 400, 160, 34}};
  FakeBarWindows& w = f.windows();
  w.refuse_paint[static_cast<std::size_t>(BarWindow::CaptionLayer)] = true;
  draw_window(f.ui, frame);
  EXPECT_EQ(f.ui.unshown_question, 7u);
  EXPECT_EQ(f.ui.painted_caption.kind, 2);
  EXPECT_FALSE(f.control->snapshot().question_shown_at);

  w.refuse_paint[static_cast<std::size_t>(BarWindow::CaptionLayer)] = false;
  f.platform->now = 101s;
  draw_window(f.ui, frame);
  EXPECT_EQ(f.ui.painted_caption.kind, 1);
  EXPECT_FALSE(w.at(BarWindow::CaptionLayer).click_through);
  EXPECT_EQ(w.at(BarWindow::CaptionLayer).x, 592);
  EXPECT_EQ(f.control->snapshot().question_shown_at, Instant(101s));
  // A new countdown repaints the pill but keeps the first shown time.
  frame.caption.countdown = 50;
  f.platform->now = 102s;
  draw_window(f.ui, frame);
  EXPECT_EQ(w.paints(BarWindow::CaptionLayer), 2);
  EXPECT_EQ(f.ui.shown_question, (std::pair<std::uint64_t, Instant>{7, 101s}));
  EXPECT_EQ(f.control->snapshot().question_shown_at, Instant(101s));

  // A plain caption lets clicks through.
  frame.caption = CaptionPart{0, 0, 0, "Saved", ScreenRect{600, 400, 100, 34}};
  draw_window(f.ui, frame);
  EXPECT_TRUE(w.at(BarWindow::CaptionLayer).click_through);
  frame.caption = CaptionPart{};
  draw_window(f.ui, frame);
  EXPECT_FALSE(w.at(BarWindow::CaptionLayer).shown);
}

TEST(DrawWindow, AFreshPointerPathOverTheFaceLetsClicksThrough) {
  struct Case {
    const char* name;
    Mood mood;
    Duration age;
    PixelPoint point;
    bool through;
  };
  const Case cases[] = {
      {"fresh over the face", Mood::Working, 100ms, {1010, 510}, true},
      {"thinking", Mood::Thinking, 100ms, {1010, 510}, true},
      {"on the face's far edge", Mood::Working, 100ms, {1124, 510}, false},
      {"old", Mood::Working, 700ms, {1010, 510}, false},
      {"idle", Mood::Idle, 100ms, {1010, 510}, false},
      {"elsewhere", Mood::Working, 100ms, {10, 10}, false},
  };
  for (const Case& c : cases) {
    FrameFixture f;
    f.live.view()->with([&](LiveViewFields& v) {
      v.pointer_path = PointerPath{{c.point}, Instant(100s) - c.age, std::nullopt};
    });
    draw_window(f.ui, FrameFixture::frame(c.mood));
    EXPECT_EQ(f.windows().at(BarWindow::FaceLayer).click_through, c.through) << c.name;
    EXPECT_FALSE(f.windows().at(BarWindow::BarLayer).click_through) << c.name;
  }
}

}  // namespace
}  // namespace sorvel

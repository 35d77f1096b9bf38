#include "ui/pill_place.h"

#include <gtest/gtest.h>

#include "hands/hints.h"
#include "support/ui_fixture.h"

namespace sorvel {
namespace {

using testing::UiFixture;

struct PillFixture : UiFixture {
  PillFixture() {
    monitors({MonitorInfo{"M", {0, 0, 1920, 1080}, 96}});
    ui.face_x = 1700;
    ui.face_y = 900;
  }
};

TEST(PlaceCaptionPill, Cases) {
  struct Case {
    const char* what;
    ScreenRect target;
    bool wide;
    std::int32_t face_x, face_y;
    std::optional<ScreenRect> area;
    std::optional<ScreenRect> expected;
  };
  const Case cases[] = {
      // "Hi": 2 × 14 × 0.55 = 15.4, so 16 + 28 + 2 = 46 wide (72 when wide).
      {"above the target, near its right end",
       {500, 500, 100, 40},
       false,
       1700,
       900,
       {},
       ScreenRect{576, 456, 46, 34}},
      {"hugging the top: to its right", {500, 0, 100, 40}, true, 1700, 900, {}, ScreenRect{610, 3, 72, 34}},
      {"above blocked and the face on the right: on the left",
       {1000, 500, 100, 40},
       false,
       1130,
       400,
       ScreenRect{0, 470, 1920, 610},
       ScreenRect{944, 503, 46, 34}},
      {"no room anywhere", {0, 0, 1920, 1080}, false, 1700, 900, {}, std::nullopt},
      {"a target on no monitor", {5000, 5000, 10, 10}, false, 1700, 900, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    PillFixture f;
    f.ui.face_x = c.face_x;
    f.ui.face_y = c.face_y;
    f.platform->work_area = c.area;
    const PillPlacement got = place_caption_pill(f.ui, PillRequest{"Hi", c.target, c.wide});
    EXPECT_EQ(got.found, c.expected.has_value()) << c.what;
    if (c.expected) EXPECT_EQ(got.rect, *c.expected) << c.what;
  }
}

TEST(PlaceCaptionPill, NeverCoversTheTargetTheFaceOrTheBarRow) {
  PillFixture f;
  f.ui.face_x = 600;
  f.ui.face_y = 380;
  for (std::int32_t y = 300; y < 700; y += 37) {
    for (std::int32_t x = 300; x < 900; x += 41) {
      const ScreenRect target{x, y, 60, 30};
      const PillPlacement p = place_caption_pill(f.ui, PillRequest{"Hello there", target, false});
      if (!p.found) continue;
      const auto overlaps = [](const ScreenRect& a, const ScreenRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      };
      EXPECT_FALSE(overlaps(p.rect, target));
      EXPECT_FALSE(overlaps(p.rect, ScreenRect{600, 380, 124, 120}));
      EXPECT_FALSE(overlaps(p.rect, ScreenRect{600 - 123, 486, 370, 44}));
    }
  }
}

TEST(PlaceCaptionPill, BesideTheOrbRightAndLeftFirst) {
  PillFixture f;
  f.ui.orb_active = true;
  f.ui.orb_centre = {800, 300};
  const PillPlacement p = place_caption_pill(f.ui, PillRequest{"Hi", ScreenRect{798, 298, 30, 30}, false});
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.rect, (ScreenRect{838, 296, 46, 34}));
}

TEST(PlaceCaptionPill, CapsTheWidthAndAnswersAStandingPillFromItsCache) {
  PillFixture f;
  const PillRequest long_text{std::string(100, 'w'), ScreenRect{500, 500, 100, 40}, false};
  const PillPlacement p = place_caption_pill(f.ui, long_text);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.rect.width, 420);
  const int calls = f.platform->monitor_calls;
  EXPECT_EQ(place_caption_pill(f.ui, long_text), p);
  EXPECT_EQ(f.platform->monitor_calls, calls);
  PillRequest other = long_text;
  other.wide = true;
  place_caption_pill(f.ui, other);
  EXPECT_EQ(f.platform->monitor_calls, calls + 1);
  // No monitor for the target leaves the cache alone.
  place_caption_pill(f.ui, PillRequest{"x", ScreenRect{9000, 9000, 4, 4}, false});
  EXPECT_EQ(f.ui.pill_cache->request, other);
}

TEST(QuestionPill, KeepsClearOfThePointerPathAndFallsBack) {
  PillFixture f;
  const ScreenRect target{500, 500, 100, 40};
  PointerPath path{{PixelPoint{560, 470}}, {}, TargetBox{target, 0}};
  f.live.view()->with([&](LiveViewFields& v) { v.pointer_path = path; });
  const PillQuestion q{"Click \"Send\"", 7, true, false};
  auto pill = question_pill(f.ui, q, path, false, 42);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->kind, 1);
  EXPECT_EQ(pill->turn, 7u);
  EXPECT_EQ(pill->countdown, 42);
  EXPECT_EQ(pill->text, step_hint("Click \"Send\"", false));
  // Above is taken by the path's point (20 DIP round it): right of the target.
  EXPECT_EQ(pill->rect.x, 610);
  EXPECT_EQ(pill->rect.y, 503);

  EXPECT_FALSE(question_pill(f.ui, q, path, true, 42));  // a background turn
  PillQuestion elsewhere = q;
  elsewhere.at_pointer = false;
  EXPECT_FALSE(question_pill(f.ui, elsewhere, path, false, 42));
  EXPECT_FALSE(question_pill(f.ui, q, std::nullopt, false, 42));
  EXPECT_FALSE(question_pill(f.ui, q, PointerPath{}, false, 42));
  f.ui.unshown_question = 7;
  EXPECT_FALSE(question_pill(f.ui, q, path, false, 42));
}

TEST(PointerTarget, UsesThePathBoxOnlyUpTo600By200) {
  PointerPath path{{PixelPoint{300, 200}}, {}, TargetBox{ScreenRect{0, 0, 700, 100}, 0}};
  EXPECT_EQ(pointer_target(path, 1), (ScreenRect{260, 180, 80, 40}));
  path.box->rect = ScreenRect{0, 0, 600, 200};
  EXPECT_EQ(pointer_target(path, 1), (ScreenRect{0, 0, 600, 200}));
  EXPECT_EQ(pointer_target(path, 1.5f), (ScreenRect{0, 0, 600, 200}));
  path.box.reset();
  EXPECT_EQ(pointer_target(path, 1.5f), (ScreenRect{240, 170, 120, 60}));
}

}  // namespace
}  // namespace sorvel

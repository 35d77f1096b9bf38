#include "character/art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "support/art_goldens.h"
#include "support/recording_rasteriser.h"

namespace sorvel {
namespace {

using testing::RasterCall;
using testing::RecordingRasteriser;

// Each test runs on a thread of its own, so the per-thread art cache starts
// empty.
template <class F>
void on_fresh_thread(F f) {
  std::thread(f).join();
}

void expect_sound_pixels(const Canvas& c) {
  for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
    ASSERT_LE(c.pixels[i], c.pixels[i + 3]);
    ASSERT_LE(c.pixels[i + 1], c.pixels[i + 3]);
    ASSERT_LE(c.pixels[i + 2], c.pixels[i + 3]);
  }
}

TEST(CharacterArt, SidesAndTheInvariantsOfEveryTint) {
  EXPECT_EQ(art_side(108), 121u);
  EXPECT_EQ(art_side(0), 0u);
  EXPECT_EQ(art_side(-4), 0u);
  EXPECT_EQ(art_side(NAN), 0u);
  const Canvas plate = render_plate_art(108);
  expect_sound_pixels(plate);
  for (BodyTint tint : {BodyTint::Blue, BodyTint::Amber, BodyTint::Red, BodyTint::Green, BodyTint::Grey}) {
    SCOPED_TRACE(static_cast<int>(tint));
    const Canvas body = render_body_art(108, tint);
    ASSERT_EQ(body.width, 121u);
    ASSERT_EQ(body.height, 121u);
    expect_sound_pixels(body);
    // The corners lie outside every lobe and every shadow.
    for (auto [x, y] : {std::pair{0u, 0u}, {120u, 0u}, {0u, 120u}, {120u, 120u}})
      EXPECT_EQ(body.at(x, y)[3], 0) << x << "," << y;
    // The middle is solid.
    EXPECT_EQ(body.at(60, 60)[3], 255);
  }
  EXPECT_EQ(plate.at(0, 0)[3], 0);
  EXPECT_EQ(plate.at(60, 60)[3], 255);
  // The plate is pale in the middle.
  EXPECT_GT(plate.at(60, 60)[0], 200);
}

TEST(CharacterArt, MatchesTheGoldenOfEachTint) {
  const std::uint8_t* bodies[] = {testing::golden_blue, testing::golden_amber, testing::golden_red,
                                  testing::golden_green, testing::golden_grey};
  for (int t = 0; t < 5; ++t) {
    const Canvas body = render_body_art(10, static_cast<BodyTint>(t));
    ASSERT_EQ(body.pixels.size(), sizeof(testing::golden_blue));
    EXPECT_TRUE(std::equal(body.pixels.begin(), body.pixels.end(), bodies[t])) << "tint " << t;
  }
  const Canvas plate = render_plate_art(10);
  ASSERT_EQ(plate.pixels.size(), sizeof(testing::golden_plate));
  EXPECT_TRUE(std::equal(plate.pixels.begin(), plate.pixels.end(), testing::golden_plate));
}

TEST(CharacterArt, TintsFollowTheRedChannelOfTheBlueBody) {
  // Fully saturated blue parts (red near 30) come out as each tint's colour at
  // t = 1; pale parts stay near white in every tint.
  const Canvas blue = render_body_art(108, BodyTint::Blue);
  const Canvas amber = render_body_art(108, BodyTint::Amber);
  const Canvas grey = render_body_art(108, BodyTint::Grey);
  const std::uint8_t* b = blue.at(60, 60);
  const std::uint8_t* a = amber.at(60, 60);
  const std::uint8_t* g = grey.at(60, 60);
  const double t = std::clamp((255.0 - b[0]) / 225, 0.0, 1.0);
  EXPECT_EQ(a[0], 255);
  EXPECT_NEAR(a[1], 255 - 79 * t, 1.0);
  EXPECT_NEAR(a[2], 255 - 223 * t, 1.0);
  EXPECT_NEAR(g[0], 255 - 115 * t, 1.0);
  EXPECT_EQ(a[3], b[3]);
}

TEST(CharacterArtCache, KeysOnTheSizesBitsAndKeepsEightEntries) {
  on_fresh_thread([] {
    RecordingRasteriser r;
    ScopedRasteriser use(r);
    Canvas c = *make_canvas(4, 4);
    draw_character(c, 2, 2, 108.00001f, Mood::Idle, {}, 1);
    const auto after_first = art_renders_on_this_thread();
    EXPECT_EQ(after_first, 2u);  // body and plate
    draw_character(c, 2, 2, 108, Mood::Idle, {}, 1);
    EXPECT_EQ(art_renders_on_this_thread(), 4u);
    draw_character(c, 2, 2, 108, Mood::Listening, {}, 1);  // same tint
    EXPECT_EQ(art_renders_on_this_thread(), 4u);
    draw_character(c, 2, 2, 108, Mood::Asking, {}, 1);  // another tint
    EXPECT_EQ(art_renders_on_this_thread(), 6u);
  });
  on_fresh_thread([] {
    RecordingRasteriser r;
    ScopedRasteriser use(r);
    Canvas c = *make_canvas(4, 4);
    for (int i = 0; i < 9; ++i) draw_character(c, 2, 2, 10.0f + i, Mood::Idle, {}, 1);
    EXPECT_EQ(art_cache_entries_on_this_thread(), 8u);
    const auto before = art_renders_on_this_thread();
    draw_character(c, 2, 2, 18.0f, Mood::Idle, {}, 1);  // the newest: kept
    EXPECT_EQ(art_renders_on_this_thread(), before);
    draw_character(c, 2, 2, 10.0f, Mood::Idle, {}, 1);  // the first: pushed out
    EXPECT_EQ(art_renders_on_this_thread(), before + 2);
    EXPECT_EQ(art_cache_entries_on_this_thread(), 8u);
  });
}

TEST(CharacterArtCache, ASizeWithNoArtDrawsNothing) {
  on_fresh_thread([] {
    RecordingRasteriser r;
    ScopedRasteriser use(r);
    Canvas c = *make_canvas(4, 4);
    draw_character(c, 2, 2, 0, Mood::Idle, {}, 1);
    draw_character(c, 2, 2, NAN, Mood::Error, {}, 1);
    draw_character(c, 2, 2, 1e30f, Mood::Done, {}, 1);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(art_cache_entries_on_this_thread(), 0u);
  });
}

struct Drawn {
  std::vector<RasterCall> pictures, fills, strokes;
};

Drawn draw(Mood mood, FaceMotion motion, float size = 140, float unit = 2) {
  Drawn d;
  on_fresh_thread([&] {
    RecordingRasteriser r;
    ScopedRasteriser use(r);
    Canvas c = *make_canvas(4, 4);
    draw_character(c, 100, 50, size, mood, motion, unit);
    d.pictures = r.of_kind(RasterCall::Kind::Picture);
    d.fills = r.of_kind(RasterCall::Kind::Fill);
    d.strokes = r.of_kind(RasterCall::Kind::Stroke);
  });
  return d;
}

// Where a transform puts the picture's top-left corner and its first axis.
std::array<double, 4> corner_and_axis(const Transform& t) {
  return {t.e, t.f, t.a, t.b};
}

TEST(CharacterMotion, BodyAndPlateTransforms) {
  // Size 140: s = 0.1, N = 156.
  const Drawn rest = draw(Mood::Idle, {});
  ASSERT_EQ(rest.pictures.size(), 2u);
  EXPECT_EQ(rest.pictures[0].picture_width, 156u);
  EXPECT_EQ(corner_and_axis(rest.pictures[0].transform), (std::array<double, 4>{22, -28, 1, 0}));
  EXPECT_EQ(corner_and_axis(rest.pictures[1].transform), (std::array<double, 4>{22, -28, 1, 0}));

  FaceMotion lift;
  lift.lift = 30;
  const Drawn lifted = draw(Mood::Idle, lift);
  EXPECT_DOUBLE_EQ(lifted.pictures[0].transform.a, 1.0);
  EXPECT_DOUBLE_EQ(lifted.pictures[1].transform.a, 1.03);
  // The eyes grow by 3 % too: 11e × 25e with e = 6.4 × 0.1 × 1.03.
  const auto& eye = std::get<Path>(lifted.fills[0].shape.geometry);
  const auto& rest_eye = std::get<Path>(rest.fills[0].shape.geometry);
  const float w = eye.steps[1].x1 - eye.steps[0].x1 + 2 * (eye.steps[2].x3 - eye.steps[1].x1);
  const float rest_w =
      rest_eye.steps[1].x1 - rest_eye.steps[0].x1 + 2 * (rest_eye.steps[2].x3 - rest_eye.steps[1].x1);
  EXPECT_NEAR(w / rest_w, 1.03, 1e-4);

  FaceMotion entrance;
  entrance.entrance = -400;
  const Drawn small = draw(Mood::Idle, entrance);
  EXPECT_DOUBLE_EQ(small.pictures[0].transform.a, 0.6);
  EXPECT_DOUBLE_EQ(small.pictures[1].transform.a, 0.6);
  // The centre stays put: translate(-78) then scale 0.6 then translate(100).
  EXPECT_DOUBLE_EQ(small.pictures[0].transform.e, 100 - 78 * 0.6);

  FaceMotion turn;
  turn.turn = 900;
  const Drawn turned = draw(Mood::Idle, turn);
  const Transform& t = turned.pictures[0].transform;
  EXPECT_NEAR(t.a, 0, 1e-12);
  EXPECT_NEAR(t.b, 1, 1e-12);  // the x axis now points down: a quarter clockwise
  EXPECT_EQ(turned.pictures[1].transform.a, 1);
  EXPECT_EQ(turned.pictures[1].transform.b, 0);

  FaceMotion gaze;
  gaze.eye_x = 2;
  gaze.eye_y = -1;
  gaze.sway = 4;
  const Drawn looked = draw(Mood::Idle, gaze);
  EXPECT_DOUBLE_EQ(looked.pictures[0].transform.e, 22);  // the body does not move
  EXPECT_DOUBLE_EQ(looked.pictures[1].transform.e, 22 + 0.9 * 2 * 2);
  EXPECT_DOUBLE_EQ(looked.pictures[1].transform.f, -28 + 0.9 * -1 * 2 + 0.5 * 4 * 2);
}

// The box of an eye's pill: x, y, width, height from its rounded-rect path.
std::array<float, 4> pill_box(const RasterCall& c) {
  if (auto* r = std::get_if<RectShape>(&c.shape.geometry)) return {r->x, r->y, r->width, r->height};
  const Path& p = std::get<Path>(c.shape.geometry);
  float minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
  for (const PathStep& s : p.steps) {
    if (s.kind == PathStep::Kind::Close) continue;
    const float x = s.kind == PathStep::Kind::Cubic ? s.x3 : s.x1;
    const float y = s.kind == PathStep::Kind::Cubic ? s.y3 : s.y1;
    minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
  return {minx, miny, maxx - minx, maxy - miny};
}

TEST(CharacterEyes, ShapesByMood) {
  // Size 1400 × 5/64 gives k = 1/12.8 · ... keep e simple: size 218.75 makes e = 1.
  const float size = 218.75f;
  const double e = 1.0;
  const double cx = 100, ey = 50 - 20 * (size / 1400.0);
  const double lx = cx - 90 * (size / 1400.0);
  struct Case {
    Mood mood;
    std::uint8_t blink;
    double w, h, dy;
    std::size_t fills;  // with highlights
  };
  const Case cases[] = {
      {Mood::Idle, 0, 11, 25, 0, 4},    {Mood::Editing, 0, 11, 25, 0, 4}, {Mood::Thinking, 0, 11, 20, -6, 4},
      {Mood::Working, 0, 11, 18, 1, 4}, {Mood::Asking, 0, 15, 21, 0, 4},  {Mood::Paused, 0, 12, 9, 2, 2},
      {Mood::Stopped, 0, 12, 9, 2, 2},  {Mood::Error, 1, 11, 4, 0, 2},    {Mood::Done, 1, 11, 4, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mood));
    FaceMotion m;
    m.blink = c.blink;
    const Drawn d = draw(c.mood, m, size, 1);
    ASSERT_EQ(d.fills.size(), c.fills);
    EXPECT_TRUE(d.strokes.empty());
    const auto box = pill_box(d.fills[0]);
    EXPECT_NEAR(box[2], c.w * e, 1e-3);
    EXPECT_NEAR(box[3], c.h * e, 1e-3);
    EXPECT_NEAR(box[0] + box[2] / 2, lx, 1e-3);
    EXPECT_NEAR(box[1] + box[3] / 2, ey + c.dy * e, 1e-3);
    EXPECT_EQ(d.fills[0].colour, 0xFF101A28u);
    if (c.fills == 4) {
      EXPECT_EQ(d.fills[1].colour, 0xEB96B2D6u);
      const auto hl = pill_box(d.fills[1]);
      EXPECT_NEAR(hl[0], lx - 0.27 * c.w, 1e-3);
      EXPECT_NEAR(hl[2], 0.26 * c.w, 1e-3);
    }
  }
  const Drawn error = draw(Mood::Error, {}, size, 1);
  ASSERT_EQ(error.strokes.size(), 2u);
  EXPECT_EQ(error.strokes[0].width, 6.0f);
  const auto& line = std::get<Path>(error.strokes[0].shape.geometry);
  EXPECT_NEAR(line.steps[0].x1, lx + 6, 1e-3);
  EXPECT_NEAR(line.steps[1].y1, ey + 4, 1e-3);
  const Drawn done = draw(Mood::Done, {}, size, 1);
  ASSERT_EQ(done.strokes.size(), 2u);
  EXPECT_EQ(done.strokes[0].width, 5.0f);
  EXPECT_EQ(std::get<Path>(done.strokes[0].shape.geometry).steps.size(), 3u);
  // Asking and paused share the amber body art, not the eyes.
  EXPECT_EQ(tint_of(Mood::Asking), tint_of(Mood::Paused));
  EXPECT_NE(tint_of(Mood::Paused), tint_of(Mood::Stopped));
}

}  // namespace
}  // namespace sorvel

#include "diagnostics/pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "hands/hints.h"
#include "support/captured_console.h"
#include "support/fixed_font_stack.h"
#include "support/recording_rasteriser.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "ui/text.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// Keeps every canvas it is given and writes its size as the file's bytes.
struct FakeEncoder {
  std::vector<Canvas> seen;
  int fail_at = -1;
  PngEncoder encoder() {
    return [this](const Canvas& c) -> Result<std::string> {
      if (static_cast<int>(seen.size()) == fail_at) return fail("disk full");
      seen.push_back(c);
      return std::to_string(c.width) + "x" + std::to_string(c.height);
    };
  }
};

const ScreenRect tile{0, 0, 705, 345};

const char* const file_names[] = {"sorvel-states.png",    "sorvel-answer.png",  "sorvel-idle.png",
                                  "sorvel-listening.png", "sorvel-editing.png", "sorvel-thinking.png",
                                  "sorvel-working.png",   "sorvel-asking.png",  "sorvel-paused.png",
                                  "sorvel-error.png",     "sorvel-done.png",    "sorvel-stopped.png"};

// Paints one opaque pixel in the middle of each canvas it draws on, as a
// system that really draws leaves something there; the pixels the tests look
// at stay as the command itself laid them down.
struct MarkingRasteriser final : Rasteriser {
  static void mark(Canvas& c) {
    if (c.width == 0 || c.height == 0) return;
    std::uint8_t* p = c.at(c.width / 2, c.height / 2);
    p[0] = p[1] = p[2] = p[3] = 255;
  }
  void fill(Canvas& c, const Shape&, std::uint32_t) override { mark(c); }
  void stroke(Canvas& c, const Shape&, std::uint32_t, float) override { mark(c); }
  void draw_canvas(Canvas& c, const Canvas&, const Transform&) override { mark(c); }
};

class PicturesTest : public ::testing::Test {
 protected:
  testing::RecordingRasteriser raster;
  ScopedRasteriser use{raster};
  testing::FixedFontStack* fonts = new testing::FixedFontStack;
  TextSystem ts{std::unique_ptr<FontStack>(fonts), "Segoe UI"};
  testing::TempFolder temp{"pictures"};
  testing::CapturedConsole console;
  FakeEncoder png;
};

TEST_F(PicturesTest, WritesTwelveFilesInOrderIntoANewFolder) {
  MarkingRasteriser marking;
  ScopedRasteriser drawing{marking};
  const std::string folder = path_to_utf8(temp.path() / "new" / "pics");
  ASSERT_TRUE(pictures_command(folder, &ts, png.encoder(), console));
  std::string expected;
  for (const char* name : file_names) {
    const std::string path = path_to_utf8(path_from_utf8(folder) / name);
    expected += "Wrote " + path + "\n";
    EXPECT_TRUE(std::filesystem::exists(path_from_utf8(path))) << name;
  }
  EXPECT_EQ(console.out_text, expected);
  ASSERT_EQ(png.seen.size(), 12u);
  EXPECT_EQ(png.seen[0].width, 1410u);
  EXPECT_EQ(png.seen[0].height, 3450u);
  EXPECT_EQ(png.seen[1].width, 1100u);
  EXPECT_EQ(png.seen[1].height, 860u);
  for (std::size_t i = 2; i < 12; ++i) EXPECT_EQ(png.seen[i].width, 600u);
  std::ifstream in(path_from_utf8(folder) / "sorvel-answer.png");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "1100x860");

  // Tiles: light left, dark right, one row a sample; the answer sheet's
  // ground. (The recording rasteriser paints nothing, so what shows is what
  // the command itself laid down.)
  const Canvas& sheet = png.seen[0];
  const auto rgba = [](const Canvas& c, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = c.at(x, y);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  EXPECT_EQ(rgba(sheet, 0, 0), 0xFAFAFAFFu);
  EXPECT_EQ(rgba(sheet, 704, 344), 0xFAFAFAFFu);
  EXPECT_EQ(rgba(sheet, 705, 0), 0x0E0F12FFu);
  EXPECT_EQ(rgba(sheet, 1409, 3449), 0x0E0F12FFu);
  EXPECT_EQ(rgba(png.seen[1], 0, 0), 0xE1E4E8FFu);
  EXPECT_EQ(rgba(png.seen[1], 61, 561), 0xFFFFFFFFu);  // the "Compose" button
}

TEST_F(PicturesTest, AFailedWriteStopsAndKeepsTheFilesBefore) {
  MarkingRasteriser marking;
  ScopedRasteriser drawing{marking};
  png.fail_at = 2;
  const std::string folder = path_to_utf8(temp.path());
  Done d = pictures_command(folder, &ts, png.encoder(), console);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "I could not write the pictures.");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "sorvel-states.png"));
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "sorvel-answer.png"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "sorvel-idle.png"));
  EXPECT_EQ(std::count(console.out_text.begin(), console.out_text.end(), '\n'), 2);
}

// A system whose drawing quietly paints nothing (Wine with no display) gives
// face pictures with no pixel on them: the command says it could not write
// the pictures rather than "Wrote" for empty files.
TEST_F(PicturesTest, APictureWithNothingDrawnIsNotWritten) {
  const std::string folder = path_to_utf8(temp.path());
  Done d = pictures_command(folder, &ts, png.encoder(), console);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "I could not write the pictures.");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "sorvel-answer.png"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "sorvel-idle.png"));
  EXPECT_EQ(std::count(console.out_text.begin(), console.out_text.end(), '\n'), 2);

  struct Case {
    const char* what;
    std::uint32_t drawn_x, drawn_y;  // where one pixel is given alpha 1, or none
    bool written;
  } cases[] = {{"every pixel transparent", 0, 0, false},
               {"one pixel at the last corner", 5, 3, true},
               {"one pixel at the first", 0, 0, true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    std::optional<Canvas> picture = make_canvas(6, 4);
    ASSERT_TRUE(picture);
    if (i > 0) picture->at(c.drawn_x, c.drawn_y)[3] = 1;
    console.out_text.clear();
    const std::string name = "one-" + std::to_string(i) + ".png";
    EXPECT_EQ(write_picture(folder, name, picture, png.encoder(), console).has_value(), c.written);
    EXPECT_EQ(std::filesystem::exists(temp.path() / name), c.written);
    EXPECT_EQ(console.out_text.starts_with("Wrote "), c.written);
  }
}

TEST_F(PicturesTest, AFolderThatIsAFileWritesNothing) {
  const auto file = temp.path() / "taken";
  std::ofstream(file) << "x";
  Done d = pictures_command(path_to_utf8(file), &ts, png.encoder(), console);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "I could not write the pictures.");
  EXPECT_TRUE(png.seen.empty());
  EXPECT_TRUE(console.out_text.empty());
  EXPECT_EQ(
      write_picture(path_to_utf8(temp.path()), "none.png", std::nullopt, png.encoder(), console).error(),
      "I could not write the pictures.");
}

TEST(SampleStates, EachKindShowsItsMoodTextAndControls) {
  struct Case {
    unsigned kind;
    Mood mood;
    std::optional<std::uint8_t> mode;
    std::string text;
    bool resume;
    std::optional<std::uint8_t> orb;
  };
  const Case cases[] = {
      {0, Mood::Idle, {}, "", false, {}},
      {1, Mood::Listening, 1, "Listening", false, {}},
      {2, Mood::Editing, 3, "", false, {}},
      {3, Mood::Thinking, 1, "Thinking", false, 3},
      {4, Mood::Working, 1, "Working", false, 4},
      {5, Mood::Asking, 1, "Shall I do this?", false, 5},
      {6, Mood::Paused, 2, "Over to you", true, 6},
      {7, Mood::Error, 4, "The screen changed, so I did not do it.", true, 7},
      {8, Mood::Done, 1, "Done", false, 8},
      {9, Mood::Stopped, 0, "Stopped", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const SampleState s = draw_sample_state(c.kind, 259, 22, 1.5f, 520ms, nullptr, tile);
    EXPECT_EQ(s.mood, c.mood);
    ASSERT_EQ(s.bar.has_value(), c.mode.has_value());
    if (s.bar) {
      EXPECT_EQ(s.bar->mode, *c.mode);
      EXPECT_EQ(s.bar->text, c.text);
      EXPECT_EQ(s.bar->with_resume, c.resume);
      EXPECT_EQ(s.bar->mood, static_cast<std::uint8_t>(c.mood));
    }
    ASSERT_EQ(s.orb.has_value(), c.orb.has_value());
    if (s.orb) EXPECT_EQ(s.orb->kind, *c.orb);
  }
  const SampleState editing = draw_sample_state(2, 0, 0, 1, 0s, nullptr, tile);
  EXPECT_EQ(editing.bar->second_text, "Write \u09AC\u09BE\u0982\u09B2\u09BE and \U0001F600 in Notepad");
  EXPECT_EQ(editing.bar->second_text.size(), 41u);
  EXPECT_EQ(draw_sample_state(3, 0, 0, 1, 520ms, nullptr, tile).bar->think_phase, 472);

  // The working pointer: ten points 12 ms apart, relative to where it is now.
  const SampleState working = draw_sample_state(4, 300, 100, 1, 0s, nullptr, tile);
  ASSERT_EQ(working.orb->trail.size(), 10u);
  EXPECT_EQ(working.orb->trail.back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  EXPECT_EQ(working.orb->x, 300 - 150 + 40);
  EXPECT_EQ(working.orb->y, 100 + 20);
  const double phi = -2 * 3.14159265358979 * 0.108 / 1.6;
  EXPECT_EQ(working.orb->trail.front().second, static_cast<std::int32_t>(25 * std::sin(phi)));

  const SampleState asking = draw_sample_state(5, 259, 22, 1.5f, 520ms, nullptr, tile);
  ASSERT_TRUE(asking.caption);
  EXPECT_TRUE(asking.caption->question);
  EXPECT_EQ(asking.caption->text, step_hint("Click \"Send\"", false));
  EXPECT_TRUE(asking.orb->glow);
  EXPECT_EQ(asking.orb->glow_colour, 0);
}

bool overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The asking sample's question pill, at the width it is drawn with, stays off
// the face, the box it points at and Sorvel's pointer (the orb at the box's
// corner), inside the room it was given, at every scale.
TEST_F(PicturesTest, TheAskingSamplesPillKeepsOffTheFaceAndThePointer) {
  struct Case {
    float scale;
    std::int32_t face_x, face_y;
    ScreenRect area;
  } cases[] = {
      {1.5f, 259, 22, tile},
      {1.0f, 900, 500, ScreenRect{0, 0, 1280, 760}},
      {1.25f, 900, 500, ScreenRect{0, 0, 1280, 760}},
      {2.0f, 1800, 900, ScreenRect{0, 0, 2560, 1400}},
  };
  for (TextSystem* text : {&ts, static_cast<TextSystem*>(nullptr)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (text ? " with fonts" : " without fonts"));
      const SampleState asking = draw_sample_state(5, c.face_x, c.face_y, c.scale, 520ms, text, c.area);
      ASSERT_TRUE(asking.caption);
      ASSERT_TRUE(asking.orb);
      const SampleCaption& pill = *asking.caption;
      EXPECT_EQ(pill.width, question_pill_width(text, pill.text, c.scale));
      const ScreenRect drawn{pill.x, pill.y, pill.width,
                             static_cast<std::int32_t>(std::lround(34 * c.scale))};
      const auto s = [&](double dip) { return static_cast<std::int32_t>(dip * c.scale); };
      const ScreenRect face{c.face_x, c.face_y, s(124), s(120)};
      const ScreenRect pointer{asking.orb->x - s(15), asking.orb->y - s(15), s(30), s(30)};
      EXPECT_FALSE(overlap(drawn, face));
      EXPECT_FALSE(overlap(drawn, pointer));
      EXPECT_FALSE(overlap(drawn, asking.orb->glow_box));
      EXPECT_TRUE(drawn.x >= c.area.x && drawn.y >= c.area.y &&
                  drawn.x + drawn.width <= c.area.x + c.area.width &&
                  drawn.y + drawn.height <= c.area.y + c.area.height);
    }
  }
}

}  // namespace
}  // namespace sorvel

#include "hands/design.h"

#include <gtest/gtest.h>

#include "hands/captions.h"
#include "hands/design_app.h"
#include "hands/executor.h"
#include "hands/look.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

DesignLayer layer(std::string kind, float x, float y, float w, float h, std::string colour,
                  float radius = 0) {
  DesignLayer l;
  l.kind = std::move(kind);
  l.x = x;
  l.y = y;
  l.width = w;
  l.height = h;
  l.colour = std::move(colour);
  l.radius = radius;
  return l;
}

UiElement element(std::string kind, std::string name, ScreenRect rect) {
  return UiElement{std::move(kind), std::move(name), rect, {}, {}};
}

// A panel as the design app lists it: the Position label's middle at Y 300,
// the Rotation label's at 400, the Rotate button's at 402.
std::vector<UiElement> panel_list() {
  return {
      element("text", "Position", {800, 290, 60, 20}),
      element("field", "Width", {820, 500, 40, 20}),
      element("text", "Rotation", {800, 390, 60, 20}),
      element("button", "Rotate 90", {900, 392, 20, 20}),
  };
}

TEST(DesignPanel, FindsTheFieldsOrEstimatesTheXPosition) {
  struct Case {
    const char* what;
    std::vector<UiElement> extra;
    std::optional<PanelPoint> x_position;  // none: the panel is not shown
    std::optional<std::string> font_size;
    bool color = false;
  };
  const Case cases[] = {
      {"estimated in the Width field's column", {}, PanelPoint{840, 302}},
      {"an unnamed X field is estimated", {element("field", "", {820, 300, 40, 20})}, PanelPoint{840, 302}},
      {"the named X field", {element("field", "X-position", {700, 310, 40, 20})}, PanelPoint{720, 320}},
      {"the nearer of two Position labels above",
       {element("text", "Position", {800, 110, 60, 20})},
       PanelPoint{840, 302}},
      {"a Position label below Rotation is never taken",
       {element("text", " Position ", {800, 600, 60, 20})},
       PanelPoint{840, 302}},
      {"a lower Position label above Rotation wins",
       {element("text", "Position", {800, 340, 60, 20})},
       PanelPoint{840, 352}},
      {"Font size 12 counts and keeps its name",
       {element("choice", "Font size 12", {820, 600, 40, 20}), element("choice", "Font", {820, 560, 40, 20})},
       PanelPoint{840, 302},
       "Font size 12"},
      {"Font alone does not", {element("choice", "Font", {820, 560, 40, 20})}, PanelPoint{840, 302}},
      {"a spaced Color matches",
       {element("field", " Color ", {820, 640, 40, 20})},
       PanelPoint{840, 302},
       {},
       true},
      {"a small-letter color does not",
       {element("field", "color", {820, 640, 40, 20})},
       PanelPoint{840, 302}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UiElement> list = panel_list();
    list.insert(list.end(), c.extra.begin(), c.extra.end());
    const auto fields = design_property_names(list);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->x_position, c.x_position);
    EXPECT_EQ(fields->width, (PanelPoint{840, 510}));
    EXPECT_EQ(fields->font_size ? std::optional(fields->font_size->name) : std::nullopt, c.font_size);
    EXPECT_EQ(fields->color.has_value(), c.color);
  }
}

TEST(DesignPanel, IsNotShownWhileANeededItemIsMissing) {
  const std::vector<UiElement> full = panel_list();
  for (std::size_t missing = 0; missing < full.size(); ++missing) {
    SCOPED_TRACE(full[missing].name);
    std::vector<UiElement> list = full;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(missing));
    EXPECT_FALSE(design_property_names(list));
  }
  std::vector<UiElement> below = full;
  below[0].rect.y = 410;  // the only Position label is under Rotation
  EXPECT_FALSE(design_property_names(below));
  std::vector<UiElement> short_button = full;
  short_button[3].name = "Rotat";
  EXPECT_FALSE(design_property_names(short_button));
  EXPECT_FALSE(design_property_names({}));
}

TEST(DesignPanel, NumbersAreTypedWithAtMostTwoDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1440, "1440"},    {12.5f, "12.5"}, {0.333f, "0.33"}, {12.345f, "12.35"}, {-0.001f, "0"},
      {0.0000001f, "0"}, {100, "100"},    {16, "16"},       {-184, "-184"},     {106.69f, "106.69"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

ScreenCapture grey(std::int32_t w, std::int32_t h) {
  return flat_capture(w, h, 0x80);
}

void paint(ScreenCapture& c, std::int32_t count, std::uint8_t by) {
  for (std::int32_t i = 0; i < count; ++i) c.pixels[static_cast<std::size_t>(i) * 4 + 1] += by;
}

TEST(DesignPanel, AnAreaChangesFromOnePixelIn200) {
  const ScreenCapture before = grey(100, 10);  // 1000 pixels
  const ScreenRect all{0, 0, 100, 10};
  ScreenCapture five = before, six = before, faint = before;
  paint(five, 5, 50);
  paint(six, 6, 50);
  paint(faint, 100, 6);
  EXPECT_EQ(area_changed(before, five, all), AreaChange::Unchanged);
  EXPECT_EQ(area_changed(before, six, all), AreaChange::Changed);
  EXPECT_EQ(area_changed(before, faint, all), AreaChange::Unchanged);
  EXPECT_EQ(area_changed(before, six, ScreenRect{-50, 0, 40, 10}), AreaChange::NothingToCompare);
  EXPECT_EQ(area_changed(before, six, ScreenRect{0, 10, 10, 10}), AreaChange::NothingToCompare);
  // Clipped to the picture: the six pixels are all that is left to compare.
  EXPECT_EQ(area_changed(before, six, ScreenRect{-10, -5, 16, 6}), AreaChange::Changed);
  EXPECT_EQ(area_changed(before, grey(0, 0), all), AreaChange::NothingToCompare);
  ScreenCapture cut = six;
  cut.pixels.resize(40);  // shorter than its size says: never read past it
  EXPECT_EQ(area_changed(before, cut, all), AreaChange::Changed);
}

TEST(DesignPanel, TheSvgsTheToolPastes) {
  const std::string ns = "http://www.w3.org/2000/svg";
  EXPECT_EQ(
      page_svg(drawing::Page{3000, 0, 1440.5f, 900, "F4F6FA"}),
      "<svg xmlns=\"" + ns +
          "\" width=\"1440.5\" height=\"900\" viewBox=\"0 0 1440.5 900\"><rect id=\"Page\" width=\"1440.5\" "
          "height=\"900\" fill=\"#F4F6FA\"/></svg>");
  EXPECT_EQ(colour_sheet_svg(drawing::Colours{{"1b1f2e"}}),
            "<svg xmlns=\"" + ns +
                "\" width=\"96\" height=\"124\" viewBox=\"0 0 96 124\"><g id=\"Colours\"><rect x=\"0\" "
                "width=\"96\" "
                "height=\"96\" rx=\"12\" fill=\"#1b1f2e\"/><text x=\"0\" y=\"118\" font-family=\"Inter\" "
                "font-size=\"14\" fill=\"#8A8F98\">#1b1f2e</text></g></svg>");
  const std::string three = colour_sheet_svg(drawing::Colours{{"111111", "222222", "333333"}});
  EXPECT_NE(three.find("width=\"320\" height=\"124\" viewBox=\"0 0 320 124\""), std::string::npos);
  EXPECT_NE(
      three.find("<rect x=\"224\" width=\"96\" height=\"96\" rx=\"12\" fill=\"#333333\"/><text x=\"224\""),
      std::string::npos);
}

TEST(DesignPanel, CaptionsNameEachPart) {
  const std::pair<DrawingPart, std::string> cases[] = {
      {drawing::Page{0, 0, 10, 10, "FFFFFF"}, "Making the page"},
      {drawing::Colours{{"FFFFFF"}}, "Making the colour sheet"},
      {drawing::Box{0, 0, 1, 1, "FFFFFF", 4, false}, "Drawing a box"},
      {drawing::Box{0, 0, 1, 1, "FFFFFF", 0, true}, "Drawing a circle"},
      {drawing::Text{0, 0, 12, "000000", false, "Sales\t report"}, "Typing \"Sales report\""},
      {drawing::Svg{0, 0, 4, 4, "<svg width=\"4\" height=\"4\"><path/></svg>"}, "Adding details"},
      {drawing::Svg{0, 0, 4, 4, "<svg width=\"4\" height=\"4\"><g id=\"Chart\"><path/></g></svg>"},
       "Adding Chart"},
  };
  for (const auto& [part, caption] : cases) EXPECT_EQ(design_caption(part), caption);
}

// A design turn over the scripted design app.
class Design_ : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  Hands hands{shared, link, 1024};
  std::unique_ptr<DesignApp> app;
  std::uint64_t turn = 0;
  std::vector<std::string> lines_seen;

  void SetUp() override {
    app = std::make_unique<DesignApp>(fake);
    hands.design = std::make_shared<DesignKeep>();
    fake->on_sleep = [this](Duration) {
      const std::string line = view->snapshot().shown_text.value_or("");
      if (lines_seen.empty() || lines_seen.back() != line) lines_seen.push_back(line);
    };
    turn = start();
  }
  void TearDown() override { app.reset(); }
  // The old app lets go of the fake's input before the new one takes it.
  void new_app() {
    app.reset();
    app = std::make_unique<DesignApp>(fake);
    hands.design = std::make_shared<DesignKeep>();
  }
  std::uint64_t newest_picture() {
    return control.change([](ControlChange& c) { return c.fields.pictures.back().number; });
  }

  HandsResult<ToolResult> design(std::vector<std::string> lines, std::string name = "") {
    std::vector<DrawingPart> parts;
    for (const std::string& line : lines) parts.push_back(parse_drawing(line).value());
    return run_design(hands, turn, name, parts);
  }
  std::optional<DesignPage> kept() {
    std::lock_guard g(hands.design->lock);
    return hands.design->page;
  }
  // The texts Sorvel typed, each run of characters as one.
  std::vector<std::string> typed() const {
    std::vector<std::string> out;
    bool in_run = false;
    for (const InputAction& a : fake->sent_input) {
      if (a.kind != InputAction::Kind::TypeChar) {
        in_run = false;
        continue;
      }
      if (!in_run) out.emplace_back();
      in_run = true;
      append_utf8(out.back(), a.character);
    }
    return out;
  }
};

const std::string page_line = "page 3000 0 1440 900 #F4F6FA";

TEST_F(Design_, DrawsEveryPartKindWithEitherWayOfCounting) {
  for (const bool relative : {true, false}) {
    SCOPED_TRACE(relative ? "X and Y inside the page" : "X and Y on the canvas");
    new_app();
    app->relative = relative;
    // The browser's tab counts as the app as well as the app itself does.
    if (!relative)
      fake->front = WindowInfo{"300", "chrome", "Landing \u2013 Figma ", DesignApp::window, false};
    auto result = design({page_line, "colours #1B1F2E f4f6fa #3366FF", "box 24 96 220 640 #FFFFFF 16",
                          "oval 500 40 120 120 #F2A2A2 8", "text 48 120 22 #1B1F2E bold Sales report",
                          "svg 600 300 <svg width=\"48px\" height=\"40\"><path fill=\"#AA3300\"/></svg>"});
    ASSERT_TRUE(result) << result.error().sentence.value_or("stopped");
    EXPECT_FALSE(result->is_error);
    EXPECT_TRUE(result->pictures.empty());
    EXPECT_TRUE(result->text.starts_with("All 6 parts done in ")) << result->text;
    EXPECT_TRUE(
        result->text.ends_with(" s; no picture was taken. Send the next ones, or look when all are in."));

    const std::vector<DesignLayer> want = {
        layer("page", 3000, 0, 1440, 900, "F4F6FA"),        layer("svg", 3000, -184, 320, 124, "1B1F2E"),
        layer("box", 3024, 96, 220, 640, "FFFFFF", 16),     layer("oval", 3500, 40, 120, 120, "F2A2A2"),
        layer("text", 3048, 106.69f, 132, 26.4f, "1B1F2E"), layer("svg", 3600, 300, 48, 40, "AA3300"),
    };
    ASSERT_EQ(app->layers.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].kind);
      const DesignLayer& got = app->layers[i];
      EXPECT_EQ(got.kind, want[i].kind);
      EXPECT_NEAR(got.x, want[i].x, 0.01);
      EXPECT_NEAR(got.y, want[i].y, 0.01);
      EXPECT_NEAR(got.width, want[i].width, 0.01);
      EXPECT_NEAR(got.height, want[i].height, 0.01);
      EXPECT_EQ(got.colour, want[i].colour);
      EXPECT_EQ(got.radius, want[i].radius);
      EXPECT_EQ(got.bold, got.kind == "text");
      if (got.kind == "text") {
        EXPECT_EQ(got.font_size, 22);
        EXPECT_EQ(got.words, "Sales report");
      }
    }
    const auto page = kept();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->origin, (PanelPoint{140, 175}));
    EXPECT_EQ(page->scale, 0.5f);
    const PlacementMode mode = relative ? PlacementMode::Relative : PlacementMode::Absolute;
    EXPECT_EQ(page->drawn, mode);
    EXPECT_EQ(page->pasted, mode);
    // A page 1440 wide seen 720 wide: the box at 24, 220 wide, is dragged
    // over 110 pixels from its scaled corner.
    ASSERT_EQ(app->drags.size(), 2u);
    EXPECT_EQ(app->drags[0], (std::pair{PixelPoint{152, 223}, PixelPoint{262, 543}}));
    EXPECT_EQ(hands.last_picture.load(), newest_picture());
    fake->sent_input.clear();
  }
}

TEST_F(Design_, TheCaptionsCountThePartsUnderTheName) {
  ASSERT_TRUE(design({page_line, "box 0 0 10 10 #FFFFFF", "box 20 0 10 10 #FFFFFF",
                      "text 48 120 22 #1B1F2E Hi", "box 40 0 10 10 #FFFFFF"},
                     "Sidebar"));
  EXPECT_NE(std::find(lines_seen.begin(), lines_seen.end(),
                      working_caption({true, 3, 5}, "Sidebar: Drawing a box")),
            lines_seen.end());
  EXPECT_NE(std::find(lines_seen.begin(), lines_seen.end(),
                      working_caption({true, 4, 5}, "Sidebar: Typing \"Hi\"")),
            lines_seen.end());
  EXPECT_TRUE(view->snapshot().shown_text.value_or("").find("All 5 parts done in") != std::string::npos);
}

TEST_F(Design_, ASmallBoxIsDraggedAtLeastEightPixelsAndTypedExactly) {
  ASSERT_TRUE(design({page_line, "box 24 96 220 1 #FFFFFF", "oval 0 0 2 2 #FFFFFF 16"}));
  ASSERT_EQ(app->drags.size(), 2u);
  EXPECT_EQ(app->drags[0].second.y - app->drags[0].first.y, 8);
  EXPECT_EQ(app->drags[1].second.x - app->drags[1].first.x, 8);
  EXPECT_NEAR(app->layers[1].height, 1, 0.01);
  EXPECT_NEAR(app->layers[2].width, 2, 0.01);
  // Neither the oval's round nor a round of 0 reaches the corner field.
  EXPECT_EQ(app->layers[1].radius, 0);
  EXPECT_EQ(app->layers[2].radius, 0);
  const auto t = typed();
  EXPECT_EQ(std::count(t.begin(), t.end(), "16"), 0);
}

TEST_F(Design_, AKeptPageServesTheNextCallUntilTheWindowMoves) {
  ASSERT_TRUE(design({page_line, "box 24 96 220 640 #FFFFFF"}));
  // A later request draws on the same page with what was learned: no page
  // search and no comparisons, only the panel read back.
  Hands next{shared, link, 1024};
  next.design = hands.design;
  const std::uint64_t pictures_before = newest_picture();
  std::vector<DrawingPart> parts{parse_drawing("box 300 96 100 100 #3366FF").value()};
  auto result = run_design(next, turn, "", parts);
  ASSERT_TRUE(result) << result.error().sentence.value_or("stopped");
  EXPECT_FALSE(result->is_error) << result->text;
  EXPECT_NEAR(app->layers.back().x, 3300, 0.01);
  // The part's own picture, the panel's and the one after all.
  EXPECT_EQ(newest_picture() - pictures_before, 3u);

  fake->front = WindowInfo{"300", "Figma", "Landing - Figma", ScreenRect{10, 0, 990, 800}, false};
  result = run_design(next, turn, "", parts);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_error);
  EXPECT_TRUE(
      result->text.starts_with("Part 1 not done: " + std::string(design_text::moved) +
                               " What it began may still be there. The parts after it were not done. "))
      << result->text;
}

TEST_F(Design_, AFailedPartSaysWhatWasDoneAndShowsTheScreen) {
  struct Case {
    const char* what;
    std::function<void(Design_&)> setup;
    std::vector<std::string> lines;
    std::string text;
    std::size_t layers;
  };
  const Case cases[] = {
      {"no page yet",
       [](Design_&) {},
       {"box 24 96 220 640 #FFFFFF", page_line},
       "Part 1 not done: " + std::string(design_text::no_page),
       0},
      {"not the design app",
       [](Design_& t) {
         t.fake->front = WindowInfo{"100", "notepad", "Figma notes.txt", DesignApp::window, false};
       },
       {page_line},
       "Part 1 not done: " + std::string(design_text::not_figma),
       0},
      {"the Color field hidden for a box",
       [](Design_& t) { t.app->color_field = false; },
       {page_line, "box 24 96 220 640 #FFFFFF", "box 300 96 100 100 #FFFFFF"},
       "Parts 1 to 1 done. Part 2 not done: " + std::string(design_text::no_panel),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    new_app();
    c.setup(*this);
    app->draw();
    auto result = design(c.lines);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is_error);
    EXPECT_TRUE(result->text.starts_with(
        c.text + " What it began may still be there. The parts after it were not done. Picture "))
        << result->text;
    EXPECT_EQ(result->pictures.size(), 1u);
    // The parts after the failed one are not tried.
    EXPECT_EQ(app->layers.size(), c.layers);
  }
}

TEST_F(Design_, ThePageIsFoundOnlyWhenSeenWideAndWholeEnough) {
  struct Case {
    float zoom;
    std::optional<std::int32_t> covered_from;
    bool found;
  };
  // The page is 1440 × 900; at 0.5 it is seen from row 175 on, 450 high.
  const Case cases[] = {
      {40.0f / 1440, std::nullopt, false},  // 40 pixels wide
      {41.0f / 1440, std::nullopt, true},
      {0.5f, 440, false},  // 265 of 450 rows seen: under 0.6
      {0.5f, 450, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 1440);
    new_app();
    app->zoom = c.zoom;
    app->covered_from = c.covered_from;
    const Instant begun = fake->clock_now();
    auto result = design({page_line});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->is_error, !c.found) << result->text;
    EXPECT_EQ(kept().has_value(), c.found);
    if (!c.found) {
      EXPECT_TRUE(result->text.starts_with("Part 1 not done: " + std::string(design_text::page_not_seen)));
      EXPECT_GE(fake->clock_now() - begun, 2500ms);
    }
  }
}

TEST_F(Design_, AFailedPageKeepsTheOldOne) {
  ASSERT_TRUE(design({page_line}));
  const auto old = kept();
  app->covered_from = 0;
  auto result = design({"page 0 0 800 600 #FFFFFF"});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_error);
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->page_x, old->page_x);
  EXPECT_EQ(kept()->origin, old->origin);
}

TEST_F(Design_, AStopMidPartEndsWithoutText) {
  fake->on_sleep = [this](Duration) {
    if (!app->layers.empty()) control.live_stop_all();
  };
  auto result = design({page_line, "box 0 0 10 10 #FFFFFF"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().turn_over());
  EXPECT_FALSE(view->snapshot().shown_text.value_or("").starts_with("\u2717"));
  EXPECT_FALSE(kept());
}

TEST_F(Design_, ALayerIsPlacedByWhatThePicturesShow) {
  ASSERT_TRUE(design({page_line}));
  const DesignPage page = kept().value();
  const PageValues values{page.page_x, page.page_y, page.origin, page.scale};
  struct Case {
    const char* what;
    bool relative;
    std::string colour;
    PlacementMode first_guess;
    PlacementMode mode;
    std::size_t pairs_typed;
  };
  const Case cases[] = {
      {"inside the page", true, "3366FF", PlacementMode::Relative, PlacementMode::Relative, 1},
      {"on the canvas", false, "3366FF", PlacementMode::Relative, PlacementMode::Absolute, 2},
      {"on the canvas at once", false, "3366FF", PlacementMode::Absolute, PlacementMode::Absolute, 1},
      // A layer of the page's own colour shows nowhere: the first guess again.
      {"cannot tell", true, "F4F6FA", PlacementMode::Absolute, PlacementMode::Unknown, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->relative = c.relative;
    app->layers.resize(1);
    app->draw();
    const ScreenCapture before = fake->capture.value();
    app->layers.push_back(layer("box", 9000, 9000, 100, 50, c.colour));
    app->selected = 1;
    app->draw();
    auto panel = take_picture(control, turn, MonitorChoice{}).value();
    const auto fields = design_property_names(*fake->window_controls).value();
    fake->sent_input.clear();
    auto mode =
        set_layer_position(hands, turn, values, panel.record, fields.x_position, LayerPlace{24, 96, 100, 50},
                           PlacementInput{PlacementMode::Unknown, c.first_guess, before});
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, c.mode);
    const auto t = typed();
    EXPECT_EQ(t.size(), 2 * c.pairs_typed);
    const bool last_relative = c.mode == PlacementMode::Unknown ? c.first_guess == PlacementMode::Relative
                                                                : c.mode == PlacementMode::Relative;
    EXPECT_EQ(t.back(), "96");
    EXPECT_EQ(t[t.size() - 2], last_relative ? "24" : "3024");
  }
  // Without a before picture the known mode is typed and kept, and an
  // unknown one types the first guess and stays unknown.
  fake->sent_input.clear();
  auto panel = take_picture(control, turn, MonitorChoice{}).value();
  const auto fields = design_property_names(*fake->window_controls).value();
  auto mode =
      set_layer_position(hands, turn, values, panel.record, fields.x_position, LayerPlace{24, 96, 100, 50},
                         PlacementInput{PlacementMode::Unknown, PlacementMode::Absolute, std::nullopt});
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, PlacementMode::Unknown);
  EXPECT_EQ(typed(), (std::vector<std::string>{"3024", "96"}));
}

TEST_F(Design_, TypingStopsAtTheFirstFailure) {
  ASSERT_TRUE(design({page_line, "box 24 96 220 640 #FFFFFF"}));
  auto panel = take_picture(control, turn, MonitorChoice{}).value();
  const auto fields = design_property_names(*fake->window_controls).value();
  fake->sent_input.clear();
  fake->input_rule = [](const InputAction& a) -> Done {
    if (a.kind == InputAction::Kind::TypeChar) return fail("The keys could not be sent.");
    return done();
  };
  auto typed_pair = set_panel_pair(hands, turn, panel.record, fields.width, "Width", 10, 20);
  ASSERT_FALSE(typed_pair);
  EXPECT_EQ(typed_pair.error().sentence.value_or(""),
            "Windows did not take my input, so I stopped that task.");
  // The click and ctrl+a went out, one character was tried, and no Tab or
  // Enter followed.
  std::size_t chars = 0;
  for (const InputAction& a : fake->sent_input) {
    if (a.kind == InputAction::Kind::TypeChar) ++chars;
    EXPECT_FALSE(a.kind == InputAction::Kind::PressKey &&
                 (a.key.kind == Key::Kind::Tab || a.key.kind == Key::Kind::Enter));
  }
  EXPECT_EQ(chars, 1u);
}

}  // namespace
}  // namespace sorvel::testing

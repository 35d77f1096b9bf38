// The design tool on the real desktop (Wine): a design request runs through
// the tool executor as a brain sends it, and its keys, drags, clicks, pastes
// and typing reach the design stand-in by real input, whose layer log must
// then hold every part at its place, size and colour, with X and Y counted
// inside the page or on the canvas.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "support/temp_folder.h"
#include "system/windows/windows_platform.h"
#include "windows/design_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Layer {
  std::string kind;
  double x = 0, y = 0, width = 0, height = 0;
  std::string colour;
  double radius = 0, size = 0;
  bool bold = false;
  std::string words;
};

std::optional<Layer> layer_of(const std::string& line) {
  static const std::regex form(
      R"(^(\w+) (\S+) (\S+) (\S+) (\S+) (\S*) radius (\S+) size (\S+) bold ([01]) words ?(.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return std::nullopt;
  return Layer{m[1], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]),
               m[6], std::stod(m[7]), std::stod(m[8]), m[9] == "1",     m[10]};
}

class Design_ : public ::testing::Test {
 protected:
  std::shared_ptr<testing::DesignPlatform> platform =
      std::make_shared<testing::DesignPlatform>(make_windows_platform());
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, link, queue, true);
  testing::TempFolder folder{"design"};

  void SetUp() override { ASSERT_TRUE(platform->watch_input(queue)); }

  std::unique_ptr<testing::DesignWindow> design_window(const char* log, const std::wstring& how,
                                                       const std::wstring& more = L"") {
    auto design = std::make_unique<testing::DesignWindow>(folder.path() / log, how, more);
    EXPECT_NE(design->window(), nullptr);
    if (!design->window()) return design;
    platform->know(*design);
    EXPECT_TRUE(testing::window_to_front(design->window()));
    EXPECT_TRUE(testing::drawn_at(POINT{640, 400}));
    return design;
  }

  // One turn with one design call of these lines.
  HandsResult<ToolResult> design(const std::vector<std::string>& lines) {
    auto started = control->live_may_start(false, WatchMode::Ignore, false);
    if (!started) return std::unexpected(HandsError{started.error()});
    Hands hands(control, link, 1024);
    auto answer =
        run_tool_call(hands, *started, parse_tool_call("act", {{"action", "design"}, {"steps", lines}}));
    control->live_finish_turn(*started);
    return answer;
  }
};

const std::string page_line = "page 3000 0 1440 900 #F4F6FA";

TEST_F(Design_, DrawsEveryPartKindByRealInputWithEitherWayOfCounting) {
  for (const wchar_t* how : {L"page", L"canvas"}) {
    SCOPED_TRACE(how == std::wstring(L"page") ? "X and Y inside the page" : "X and Y on the canvas");
    auto app = design_window(how == std::wstring(L"page") ? "page.txt" : "canvas.txt", how);
    ASSERT_NE(app->window(), nullptr);
    auto result = design({page_line, "colours #1B1F2E #3366FF", "box 24 96 220 640 #FFFFFF 16",
                          "oval 500 40 120 120 #F2A2A2", "text 48 120 22 #1B1F2E bold Sales report",
                          "svg 600 300 <svg width=\"48\" height=\"40\"><path fill=\"#AA3300\"/></svg>"});
    ASSERT_TRUE(result) << result.error().sentence.value_or("stopped");
    EXPECT_FALSE(result->is_error) << result->text;
    EXPECT_TRUE(result->text.starts_with("All 6 parts done in ")) << result->text;

    const auto shape = [](std::string kind, double x, double y, double w, double h, std::string colour,
                          double radius = 0) {
      Layer l;
      l.kind = std::move(kind);
      l.x = x;
      l.y = y;
      l.width = w;
      l.height = h;
      l.colour = std::move(colour);
      l.radius = radius;
      return l;
    };
    Layer text = shape("text", 3048, 106.69, 132, 26.4, "1B1F2E");
    text.size = 22;
    text.bold = true;
    text.words = "Sales report";
    const std::vector<Layer> want = {
        shape("page", 3000, 0, 1440, 900, "F4F6FA"),
        shape("svg", 3000, -184, 208, 124, "1B1F2E"),
        shape("box", 3024, 96, 220, 640, "FFFFFF", 16),
        shape("oval", 3500, 40, 120, 120, "F2A2A2"),
        text,
        shape("svg", 3600, 300, 48, 40, "AA3300"),
    };
    const std::vector<std::string> lines = app->layers();
    ASSERT_EQ(lines.size(), want.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      const auto got = layer_of(lines[i]);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->kind, want[i].kind);
      EXPECT_NEAR(got->x, want[i].x, 0.01);
      EXPECT_NEAR(got->y, want[i].y, 0.01);
      EXPECT_NEAR(got->width, want[i].width, 0.01);
      EXPECT_NEAR(got->height, want[i].height, 0.01);
      EXPECT_EQ(got->colour, want[i].colour);
      EXPECT_EQ(got->radius, want[i].radius);
      EXPECT_EQ(got->bold, want[i].bold);
      if (got->kind == "text") {
        EXPECT_EQ(got->size, want[i].size);
        EXPECT_EQ(got->words, want[i].words);
      }
    }
  }
}

// Without a Color field the panel never counts as shown for a box, so only
// that part fails, with the panel's sentence; the page before it stays.
TEST_F(Design_, AHiddenColorFieldFailsTheBoxWithThePanelSentence) {
  auto app = design_window("no-color.txt", L"page", L"no-color");
  ASSERT_NE(app->window(), nullptr);
  auto result = design({page_line, "box 24 96 220 640 #FFFFFF"});
  ASSERT_TRUE(result) << result.error().sentence.value_or("stopped");
  EXPECT_TRUE(result->is_error);
  EXPECT_TRUE(result->text.starts_with(
      "Parts 1 to 1 done. Part 2 not done: Figma's Design panel does not show the new layer. Is the panel "
      "open "
      "on the right, and may this file be edited? What it began may still be there. The parts after it were "
      "not done. "))
      << result->text;
  const std::vector<std::string> lines = app->layers();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("page 3000 0 1440 900 F4F6FA ")) << lines[0];
}

}  // namespace
}  // namespace sorvel

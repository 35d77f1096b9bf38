// Measuring real captured pixels: a window of this test draws shapes of
// known sizes and two lines of text with GDI, and a look with measure places
// over them, as a brain sends it, must give their exact numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>
#include <thread>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/stand_in_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::wait_until;

constexpr int kLeft = 200, kTop = 150, kWidth = 400, kHeight = 320;
constexpr int kTextSize = 16;
const wchar_t kText[] = L"Hamburg";

// Where each text line is drawn, in the window's pixels.
constexpr POINT kRegular{20, 200}, kBold{20, 250};

HFONT text_font(bool bold) {
  return CreateFontW(-kTextSize, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
}

void paint(HDC dc) {
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto fill = [&](int x, int y, int w, int h, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{x, y, x + w, y + h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  };
  fill(20, 20, 200, 1, RGB(0, 0, 0));     // a 1-pixel line
  fill(20, 40, 10, 10, RGB(0xff, 0, 0));  // a 10 × 10 square
  fill(60, 40, 60, 3, RGB(0, 0, 0xcc));   // a 3-pixel frame, 60 × 40
  fill(60, 77, 60, 3, RGB(0, 0, 0xcc));
  fill(60, 40, 3, 40, RGB(0, 0, 0xcc));
  fill(117, 40, 3, 40, RGB(0, 0, 0xcc));
  fill(150, 40, 30, 20, RGB(0x80, 0x80, 0x80));  // two colours 10 apart
  fill(180, 40, 30, 20, RGB(0x8a, 0x80, 0x80));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  for (bool bold : {false, true}) {
    HFONT font = text_font(bold);
    HGDIOBJ old = SelectObject(dc, font);
    const POINT at = bold ? kBold : kRegular;
    TextOutW(dc, at.x, at.y, kText, static_cast<int>(wcslen(kText)));
    SelectObject(dc, old);
    DeleteObject(font);
  }
}

LRESULT CALLBACK shapes_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    paint(dc);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// The shapes window on a thread of its own, which keeps it painted.
class ShapesWindow {
 public:
  ShapesWindow()
      : thread_([this](std::stop_token) {
          WNDCLASSW wc{};
          wc.lpfnWndProc = shapes_proc;
          wc.hInstance = GetModuleHandleW(nullptr);
          wc.lpszClassName = L"SorvelMeasureShapes";
          RegisterClassW(&wc);
          HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Shapes", WS_POPUP | WS_VISIBLE, kLeft,
                                   kTop, kWidth, kHeight, nullptr, nullptr, wc.hInstance, nullptr);
          thread_id_ = GetCurrentThreadId();
          window_ = w;
          MSG m;
          while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
          }
          DestroyWindow(w);
        }) {
    wait_until([&] { return window_.load() != nullptr; }, 10s);
  }
  ~ShapesWindow() { PostThreadMessageW(thread_id_, WM_QUIT, 0, 0); }
  HWND window() const { return window_; }

 private:
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::jthread thread_;
};

// The text's extent as GDI gives it.
SIZE text_extent(bool bold) {
  HDC dc = GetDC(nullptr);
  HFONT font = text_font(bold);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, kText, static_cast<int>(wcslen(kText)), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return size;
}

// A pixel of the window as a place's fraction of the 1280 by 800 screen,
// half a pixel in, so it truncates back onto that pixel.
std::string x_of(int x) {
  return std::to_string((kLeft + x + 0.5) / 1280.0);
}
std::string y_of(int y) {
  return std::to_string((kTop + y + 0.5) / 800.0);
}
std::string point(int x, int y) {
  return x_of(x) + " " + y_of(y);
}
std::string area(int left, int top, int right, int bottom) {
  return point(left, top) + " " + point(right, bottom);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  return lines;
}

struct Shape {
  int width = 0, height = 0, thickness = 0;
};

std::optional<Shape> shape_of(const std::string& line) {
  static const std::regex shape(
      R"(something (\d+) px wide and (\d+) px high, .* its lines about (\d+) px thick$)");
  std::smatch m;
  if (!std::regex_search(line, m, shape)) return std::nullopt;
  return Shape{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

TEST(Measure, ALookWithMeasureGivesTheDrawnShapesInRealPixels) {
  auto platform = make_windows_platform();
  auto view = std::make_shared<LiveView>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  auto queue = std::make_shared<ControlEventQueue>();
  auto control = std::make_shared<ControlState>(platform, link, queue, true);
  ASSERT_TRUE(platform->watch_input(queue));
  ShapesWindow shapes;
  ASSERT_NE(shapes.window(), nullptr);
  // The shapes window belongs to this process, which counts as Sorvel's own,
  // so another program's window is the person's one in front.
  testing::StandInWindow person_window(
      {L"Person's window", RGB(0x33, 0x66, 0xCC), RECT{700, 480, 1000, 700}});
  ASSERT_NE(person_window.window(), nullptr);
  ASSERT_TRUE(testing::window_to_front(person_window.window()));
  ASSERT_TRUE(testing::drawn_at(POINT{kLeft + 25, kTop + 45}));

  auto started = control->live_may_start(false, WatchMode::Ignore, false);
  ASSERT_TRUE(started) << started.error();
  Hands hands(control, link, 1024);
  const SIZE regular = text_extent(false), bold = text_extent(true);
  const json places = {
      point(120, 20),
      point(25, 45),
      area(55, 35, 125, 85),
      area(150, 40, 209, 59),
      area(kRegular.x - 4, kRegular.y - 4, kRegular.x + regular.cx + 4, kRegular.y + regular.cy + 4),
      area(kBold.x - 4, kBold.y - 4, kBold.x + bold.cx + 4, kBold.y + bold.cy + 4)};
  auto answer = run_tool_call(hands, *started, parse_tool_call("look", {{"measure", places}}));
  control->live_finish_turn(*started);
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->is_error) << answer->text;
  EXPECT_TRUE(answer->pictures.empty());
  const std::vector<std::string> lines = lines_of(answer->text);
  ASSERT_EQ(lines.size(), 7u) << answer->text;
  EXPECT_EQ(lines[0], "Measured on the screen as it is now, in real pixels (the monitor is 1280 by 800):");
  EXPECT_TRUE(lines[1].ends_with(": colour 000000, 200 px across, 1 px down, 1 px thick")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(": colour ff0000, 10 px across, 10 px down, 10 px thick")) << lines[2];
  EXPECT_NE(lines[3].find("; on ffffff something 60 px wide and 40 px high, from "), std::string::npos)
      << lines[3];
  EXPECT_TRUE(lines[3].ends_with(", its lines about 3 px thick")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with(": colours 808080 100%")) << lines[4];
  const auto regular_shape = shape_of(lines[5]), bold_shape = shape_of(lines[6]);
  ASSERT_TRUE(regular_shape) << lines[5];
  ASSERT_TRUE(bold_shape) << lines[6];
  for (const auto& [shape, extent] : {std::pair{*regular_shape, regular}, std::pair{*bold_shape, bold}}) {
    EXPECT_LE(shape.width, extent.cx);
    EXPECT_LE(shape.height, extent.cy);
    EXPECT_GE(shape.width, extent.cx / 2);
    EXPECT_GE(shape.thickness, 1);
    EXPECT_LE(shape.thickness, 3);
  }
  EXPECT_GT(bold_shape->thickness, regular_shape->thickness) << lines[5] << "\n" << lines[6];
}

}  // namespace
}  // namespace sorvel

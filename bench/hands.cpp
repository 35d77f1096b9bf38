// The hands' own costs. Everywhere: writing the things list of 400 elements.
// On the real desktop (the Windows build, under Wine through scripts/bench
// --wine): a whole look (capture, things list beside the JPEG, header, open
// windows) at the two picture sizes brains are sent, and the front-window
// query that typing makes before every character. Each figure is the median
// of 20 runs.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "figures.h"
#include "hands/look.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>

#include "hands/turn.h"
#include "live.h"
#include "system/windows/windows_platform.h"
#endif

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;

void things_list_figure() {
  sorvel::PictureRecord record;
  record.number = 1;
  record.monitor = sorvel::MonitorInfo{"\\\\.\\DISPLAY1", {0, 0, 1280, 800}, 96};
  record.monitors = {record.monitor};
  record.front = sorvel::WindowInfo{"1", "app", "Window", {0, 0, 1280, 800}, false};
  std::vector<sorvel::UiElement> elements;
  for (int i = 0; i < 400; ++i) {
    elements.push_back(
        sorvel::UiElement{i % 3 ? "button" : "link",
                          fmt::format("Thing number {} of the list", i),
                          {(i * 37) % 1200, (i * 13) % 760, 40, 20},
                          i % 3 ? std::nullopt : std::optional<std::string>("https://example.org/"),
                          std::nullopt});
  }
  std::vector<double> runs;
  std::size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto t = Clock::now();
    const sorvel::ThingList list =
        sorvel::things_list_text(record, elements, sorvel::look_text::front_things);
    runs.push_back(ms_since(t));
    bytes = list.text.size();
  }
  std::printf("hands: things_list_text of 400 elements: %.3f ms (%zu bytes)\n", median(runs), bytes);
}

#ifdef _WIN32
// Something on the screen to look at: a white window with a line of text
// over most of the monitor, kept painted by a thread of its own.
class ShownWindow {
 public:
  ShownWindow() {
    thread_ = std::thread([this] {
      thread_id_ = GetCurrentThreadId();
      window_ = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"Sorvel hands benchmark: a window to look at",
                                WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 40, 1000, 600, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      ready_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    while (!ready_.load()) Sleep(5);
    Sleep(300);
  }
  ~ShownWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    PostThreadMessageW(thread_id_.load(), WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<DWORD> thread_id_{0};
  HWND window_ = nullptr;
};

void desktop_figures() {
  using namespace sorvel;
  PlatformPtr platform = make_windows_platform();
  auto queue = std::make_shared<ControlEventQueue>();
  if (!platform->watch_input(queue)) {
    std::printf("hands: the input watch did not start, so no look was measured\n");
    return;
  }
  auto view = std::make_shared<LiveView>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  auto control = std::make_shared<ControlState>(platform, link, queue, true);
  ShownWindow shown;
  auto turn = control->live_may_start(false, WatchMode::Ignore, false);
  if (!turn) {
    std::printf("hands: no turn: %s\n", turn.error().c_str());
    return;
  }
  for (std::uint32_t side : {1024u, 1568u}) {
    Hands hands(control, link, side);
    std::vector<double> runs;
    std::size_t jpeg = 0;
    for (int i = 0; i < kRuns; ++i) {
      const auto t = Clock::now();
      auto taken = take_picture(*control, *turn, MonitorChoice{});
      if (!taken) {
        std::printf("hands: the look failed: %s\n",
                    taken.error().sentence.value_or("the turn ended").c_str());
        return;
      }
      std::vector<TakenPicture> pictures;
      pictures.push_back(std::move(*taken));
      ToolResult result = make_picture(hands, "", std::move(pictures));
      result.text += '\n' + open_windows_text(*control);
      runs.push_back(ms_since(t));
      jpeg = result.pictures.empty() ? 0 : result.pictures[0].size();
    }
    std::printf(
        "hands: a look at %u (capture, things, JPEG, header, open windows): %.2f ms (goal 60 ms; JPEG %zu "
        "bytes)\n",
        side, median(runs), jpeg);
  }
  std::vector<double> fronts;
  for (int i = 0; i < kRuns * 10; ++i) {
    const auto t = Clock::now();
    (void)platform->front_window();
    fronts.push_back(ms_since(t));
  }
  std::printf("hands: the front-window query per typed character: %.3f ms\n", median(fronts));
  control->live_finish_turn(*turn);
}
#endif

}  // namespace

int main() {
  things_list_figure();
#ifdef _WIN32
  desktop_figures();
#endif
  return 0;
}

// The hands' own costs. Everywhere: writing the things list of 400 elements.
// On the real desktop (the Windows build, under Wine through scripts/bench
// --wine): a whole look (capture, things list beside the JPEG, header, open
// windows) at the two picture sizes brains are sent, the front-window query
// that typing makes before every character, and Sorvel's own time per step of
// a list of 10 keys steps: the run's time less every pause it made on
// purpose (all of them go through the platform's sleep, which is counted
// here), with the part of it the screen copies took beside it. Each figure
// is the median of 20 runs.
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

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/forwarding_platform.h"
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

// The real platform, adding up the time it was asked to sleep and the time
// its screen copies took.
class CountingPlatform : public sorvel::testing::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void sleep(sorvel::Duration d) const override {
    slept_ += d.count();
    real_->sleep(d);
  }
  sorvel::Result<sorvel::ScreenCapture> capture_screen(const sorvel::MonitorInfo& m) const override {
    const auto t = Clock::now();
    auto capture = real_->capture_screen(m);
    copying_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
    ++copies_;
    return capture;
  }
  double slept_ms() const { return static_cast<double>(slept_.load()) / 1e6; }
  double copying_ms() const { return static_cast<double>(copying_.load()) / 1e6; }
  std::int64_t copies() const { return copies_.load(); }

 private:
  mutable std::atomic<std::int64_t> slept_{0};
  mutable std::atomic<std::int64_t> copying_{0};
  mutable std::atomic<std::int64_t> copies_{0};
};

// Ten keys steps (a to j, so that no step repeats another) into Wine's
// notepad, on the latest picture, run whole through the tool call as a brain
// sends it.
void steps_figure(const std::shared_ptr<sorvel::ControlState>& control, const sorvel::LiveLink& link,
                  std::uint64_t turn, const CountingPlatform& counting) {
  using namespace sorvel;
  nlohmann::json steps = nlohmann::json::array();
  for (char key = 'a'; key < 'a' + 10; ++key)
    steps.push_back({{"action", "keys"}, {"keys", std::string(1, key)}});
  sorvel::testing::Notepad notepad;
  if (!notepad.window() || !sorvel::testing::window_to_front(notepad.window())) {
    std::printf("hands: notepad did not come to the front, so no steps were measured\n");
    return;
  }
  std::vector<double> runs, copying;
  std::int64_t copies = 0;
  for (int i = 0; i < kRuns; ++i) {
    Hands hands(control, link, 1024);
    auto looked = run_tool_call(hands, turn, parse_tool_call("look", nlohmann::json::object()));
    if (!looked) {
      std::printf("hands: the look before the steps failed\n");
      return;
    }
    const nlohmann::json args = {
        {"action", "steps"}, {"picture", hands.last_picture.load()}, {"steps", steps}};
    const double slept_before = counting.slept_ms();
    const double copying_before = counting.copying_ms();
    const std::int64_t copies_before = counting.copies();
    const auto t = Clock::now();
    auto done = run_tool_call(hands, turn, parse_tool_call("act", args));
    const double total = ms_since(t);
    if (!done || done->is_error) {
      std::printf("hands: the 10 keys steps failed: %s\n",
                  done ? done->text.c_str() : done.error().sentence.value_or("the turn ended").c_str());
      return;
    }
    runs.push_back((total - (counting.slept_ms() - slept_before)) / 10);
    copying.push_back((counting.copying_ms() - copying_before) / 10);
    copies = counting.copies() - copies_before;
  }
  std::printf(
      "hands: Sorvel's own time per step of 10 keys steps, beyond its pauses: %.3f ms (goal 5 ms; of it %.3f "
      "ms "
      "in the list's %lld screen copies)\n",
      median(runs), median(copying), static_cast<long long>(copies));
}

void desktop_figures() {
  using namespace sorvel;
  auto counting = std::make_shared<CountingPlatform>(make_windows_platform());
  PlatformPtr platform = counting;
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
  steps_figure(control, link, *turn, *counting);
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

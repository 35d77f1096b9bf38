// The hands' own costs. Everywhere: writing the things list of 400 elements.
// On the real desktop (the Windows build, under Wine through scripts/bench
// --wine): a whole look (capture, things list beside the JPEG, header, open
// windows) at the two picture sizes brains are sent, the front-window query
// that typing makes before every character, and Sorvel's own time per step of
// a list of 10 keys steps: the run's time less every pause it made on
// purpose (all of them go through the platform's sleep, which is counted
// here; a wait sleeps in slices of 8 ms, each to the wait's deadline, so its
// pause runs from its first slice to that deadline), with the part of it the
// screen copies took beside it. Each figure is the median of 20 runs.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "figures.h"
#include "hands/look.h"
#include "jpeg.h"
#include "screen.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "system/input.h"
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

// What every screen copy does to its pixels before anything reads them: alpha
// set opaque and the test for an all-black screen, on a 1280 by 800 copy.
void copy_finish_figure() {
  std::vector<std::uint8_t> pixels(std::size_t{1280} * 800 * 4, 0x20);
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto t = Clock::now();
    if (!sorvel::make_opaque_and_check_seen(pixels))
      std::printf("hands: the grey copy was taken for black\n");
    runs.push_back(ms_since(t));
  }
  std::printf("hands: finishing a 1280x800 screen copy (opaque, black test): %.3f ms\n", median(runs));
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

// What the real platform spent on each kind of call, added up over a run.
struct Stage {
  const char* name;
  std::atomic<std::int64_t> ns{0};
  std::atomic<std::int64_t> calls{0};
};

struct StageCounts {
  double ms = 0;
  std::int64_t calls = 0;
};

// The real platform, timing every call a step makes through it, and adding up
// the time it was asked to sleep beside the time its sleeps really took.
class CountingPlatform : public sorvel::testing::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  enum Kind : std::size_t {
    Copies,
    Fronts,
    Monitors,
    Keys,
    KeysDown,
    WatchAlive,
    Things,
    Elements,
    Pointer,
    OwnWindow,
    ClockReads,
    Slept,
    kKinds
  };

 private:
  template <class F>
  auto timed(Kind k, F&& f) const {
    // Anything but the turn's own checks between two slices of one wait
    // (clock readings, the input watch's) ends the wait.
    if (k != ClockReads && k != WatchAlive && k != Slept) wait_open_ = false;
    struct Count {
      Stage& stage;
      Clock::time_point t = Clock::now();
      ~Count() {
        stage.ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
        ++stage.calls;
      }
    } count{stages_[k]};
    return f();
  }

  mutable Stage stages_[kKinds] = {{"screen copies"},
                                   {"front-window queries"},
                                   {"monitor lists"},
                                   {"key sending (SendInput)"},
                                   {"held-keys checks"},
                                   {"input watch checks"},
                                   {"things lists (UI Automation)"},
                                   {"elements at a point (UI Automation)"},
                                   {"pointer position"},
                                   {"own-window checks"},
                                   {"clock readings"},
                                   {"sleeps"}};
  mutable std::atomic<std::int64_t> asked_sleep_{0};
  // A wait in a turn sleeps in slices of at most 8 ms, each to the wait's
  // deadline, so a slice's overrun and the checks after it shorten the next
  // slice and fall inside the wait: the wait's pause is from its first
  // slice's start to its deadline. A sleep continues the wait of the one
  // before when that one asked a whole slice and only the checks came
  // between; the steps sleep on one thread.
  static constexpr sorvel::Duration kSlice = std::chrono::milliseconds(8);
  mutable std::atomic<bool> wait_open_{false};
  mutable std::mutex wait_lock_;
  mutable Clock::time_point slice_end_asked_{};
  mutable std::int64_t inside_waits_ns_ = 0;
  mutable std::int64_t continued_ = 0;

 public:
  void sleep(sorvel::Duration d) const override {
    asked_sleep_ += d.count();
    const auto start = Clock::now();
    {
      std::lock_guard g(wait_lock_);
      if (wait_open_.load()) {
        inside_waits_ns_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(start - slice_end_asked_).count();
        ++continued_;
      }
      slice_end_asked_ = start + std::chrono::duration_cast<Clock::duration>(d);
    }
    timed(Slept, [&] { real_->sleep(d); });
    wait_open_ = d == kSlice;
  }
  // The time between the slices of waits so far (their overruns and the
  // checks between them), and how many sleeps continued a wait.
  std::pair<double, std::int64_t> inside_waits() const {
    std::lock_guard g(wait_lock_);
    return {static_cast<double>(inside_waits_ns_) / 1e6, continued_};
  }
  sorvel::Duration clock_now() const override {
    return timed(ClockReads, [&] { return real_->clock_now(); });
  }
  sorvel::Result<sorvel::ScreenCapture> capture_screen(const sorvel::MonitorInfo& m) const override {
    return timed(Copies, [&] { return real_->capture_screen(m); });
  }
  std::optional<sorvel::WindowInfo> front_window() const override {
    return timed(Fronts, [&] { return real_->front_window(); });
  }
  sorvel::Result<std::vector<sorvel::MonitorInfo>> monitors() const override {
    return timed(Monitors, [&] { return real_->monitors(); });
  }
  sorvel::Done send_input(const sorvel::InputAction& a) const override {
    return timed(Keys, [&] { return real_->send_input(a); });
  }
  bool any_key_down() const override {
    return timed(KeysDown, [&] { return real_->any_key_down(); });
  }
  bool input_watch_alive() const override {
    return timed(WatchAlive, [&] { return real_->input_watch_alive(); });
  }
  std::optional<std::vector<sorvel::UiElement>> front_window_controls(const std::string& id) const override {
    return timed(Things, [&] { return real_->front_window_controls(id); });
  }
  std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const override {
    return timed(Elements, [&] { return real_->element_at(x, y); });
  }
  std::optional<sorvel::ScreenRect> element_rect_at(std::int32_t x, std::int32_t y) const override {
    return timed(Elements, [&] { return real_->element_rect_at(x, y); });
  }
  std::pair<std::int32_t, std::int32_t> cursor_position() const override {
    return timed(Pointer, [&] { return real_->cursor_position(); });
  }
  bool is_own_window(const std::string& id) const override {
    return timed(OwnWindow, [&] { return real_->is_own_window(id); });
  }

  StageCounts counts(Kind k) const {
    return {static_cast<double>(stages_[k].ns.load()) / 1e6, stages_[k].calls.load()};
  }
  const char* name(Kind k) const { return stages_[k].name; }
  double asked_sleep_ms() const { return static_cast<double>(asked_sleep_.load()) / 1e6; }
};

// The same calls made bare, in the same session beside the steps, each after
// an 8 ms pause as in a step (the wineserver, the X server and Sorvel's hook
// thread asleep): what Wine itself takes for a copy of the monitor into a
// bitmap, and for one key record sent with Sorvel's hooks installed; the
// overrun of a bare 8 ms delay; and Sorvel's own screen copy in the same way.
struct BareCalls {
  double copy_ms = 0;
  double own_copy_ms = 0;
  double send_ms = 0;
  double overrun_ms = 0;
  double keys_down_ms = 0;
};

BareCalls bare_calls(const sorvel::Platform& platform, const sorvel::MonitorInfo& m) {
  using DelayExecution = LONG(NTAPI*)(BOOLEAN, const LARGE_INTEGER*);
  const auto delay = reinterpret_cast<DelayExecution>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
  auto pause = [&] {
    LARGE_INTEGER due;
    due.QuadPart = -80000;  // 8 ms, relative, in 100 ns units
    if (delay) delay(FALSE, &due);
  };
  std::vector<double> copies, own_copies, sends, overruns;
  const sorvel::ScreenRect r = m.rect;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = r.width;
  bi.bmiHeader.biHeight = -r.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  for (int i = 0; i < kRuns; ++i) {
    pause();
    auto t = Clock::now();
    BitBlt(memory, 0, 0, r.width, r.height, screen, r.x, r.y, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    copies.push_back(ms_since(t));
    pause();
    t = Clock::now();
    (void)platform.capture_screen(m);
    own_copies.push_back(ms_since(t));
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (int i = 0; i < kRuns; ++i) {
    for (DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = 'A';
      in.ki.wScan = static_cast<WORD>(MapVirtualKeyW('A', MAPVK_VK_TO_VSC));
      in.ki.dwFlags = flags;
      in.ki.dwExtraInfo = sorvel::own_input_marker;
      pause();
      const auto t = Clock::now();
      SendInput(1, &in, sizeof(INPUT));
      sends.push_back(ms_since(t));
    }
  }
  std::vector<double> keys_down;
  for (int i = 0; i < kRuns && delay; ++i) {
    auto t = Clock::now();
    pause();
    overruns.push_back(ms_since(t) - 8);
    // Every key asked in turn, as the check whether the person holds one does.
    t = Clock::now();
    for (int vk = 1; vk <= 254; ++vk) (void)GetAsyncKeyState(vk);
    keys_down.push_back(ms_since(t));
  }
  return BareCalls{median(copies), median(own_copies), median(sends), overruns.empty() ? 0 : median(overruns),
                   keys_down.empty() ? 0 : median(keys_down)};
}

double ratio(double a, double b) {
  return b > 0 ? a / b : 0;
}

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
  using Kind = CountingPlatform::Kind;
  auto snapshot = [&] {
    std::vector<StageCounts> all;
    for (std::size_t k = 0; k < Kind::kKinds; ++k) all.push_back(counting.counts(static_cast<Kind>(k)));
    return all;
  };
  std::vector<double> runs, overslept, rest, per_overrun, wholes, pauses;
  std::vector<double> every_sleep, inside_per_step, continued, waits_whole;
  std::vector<std::vector<double>> stage_ms(Kind::kKinds), per_call(Kind::kKinds);
  std::vector<std::vector<double>> stage_calls(Kind::kKinds);
  for (int i = 0; i < kRuns; ++i) {
    Hands hands(control, link, 1024);
    auto looked = run_tool_call(hands, turn, parse_tool_call("look", nlohmann::json::object()));
    if (!looked) {
      std::printf("hands: the look before the steps failed\n");
      return;
    }
    const nlohmann::json args = {
        {"action", "steps"}, {"picture", hands.last_picture.load()}, {"steps", steps}};
    const double asked_before = counting.asked_sleep_ms();
    const auto [inside_before, continued_before] = counting.inside_waits();
    const std::vector<StageCounts> before = snapshot();
    const auto t = Clock::now();
    auto done = run_tool_call(hands, turn, parse_tool_call("act", args));
    const double total = ms_since(t);
    if (!done || done->is_error) {
      std::printf("hands: the 10 keys steps failed: %s\n",
                  done ? done->text.c_str() : done.error().sentence.value_or("the turn ended").c_str());
      return;
    }
    const std::vector<StageCounts> after = snapshot();
    const double asked = counting.asked_sleep_ms() - asked_before;
    const auto [inside_after, continued_after] = counting.inside_waits();
    const double inside = inside_after - inside_before;
    const double own = total - asked;
    runs.push_back((own - inside) / 10);
    every_sleep.push_back(own / 10);
    inside_per_step.push_back(inside / 10);
    continued.push_back(static_cast<double>(continued_after - continued_before));
    wholes.push_back(total);
    pauses.push_back(asked);
    waits_whole.push_back(asked + inside);
    double accounted = 0;
    for (std::size_t k = 0; k < Kind::kKinds; ++k) {
      const double ms = after[k].ms - before[k].ms;
      const auto calls = static_cast<double>(after[k].calls - before[k].calls);
      stage_ms[k].push_back(ms / 10);
      stage_calls[k].push_back(calls);
      if (calls > 0) per_call[k].push_back(ms / calls);
      // The things list is read on a helper thread beside the answer's
      // JPEG, so its time is not a part of this thread's.
      if (k != Kind::Slept && k != Kind::Things) accounted += ms;
    }
    const double slept = after[Kind::Slept].ms - before[Kind::Slept].ms;
    const auto sleeps = static_cast<double>(after[Kind::Slept].calls - before[Kind::Slept].calls);
    overslept.push_back((slept - asked) / 10);
    if (sleeps > 0) per_overrun.push_back((slept - asked) / sleeps);
    rest.push_back((own - (slept - asked) - accounted) / 10);
  }
  auto calls_text = [&](std::size_t k) {
    const auto [low, high] = std::minmax_element(stage_calls[k].begin(), stage_calls[k].end());
    return *low == *high ? fmt::format("{:.0f}", *low) : fmt::format("{:.0f} to {:.0f}", *low, *high);
  };
  auto median_or_zero = [](const std::vector<double>& v) { return v.empty() ? 0.0 : median(v); };
  std::printf(
      "hands: Sorvel's own time per step of 10 keys steps, beyond its pauses: %.3f ms (goal 5 ms; of it %.3f "
      "ms "
      "in the list's %s screen copies)\n",
      median(runs), median(stage_ms[Kind::Copies]), calls_text(Kind::Copies).c_str());
  std::printf(
      "hands:   per step, inside the waits and so not in the figure: %.3f ms (in %.0f sleeps that went on a "
      "wait the sleep before began, each slice sleeping to the wait's deadline: the slices' overruns and the "
      "checks between them); with every sleep's own asked time taken as the pause instead: %.3f ms\n",
      median(inside_per_step), median(continued), median(every_sleep));
  for (std::size_t k = 0; k < Kind::kKinds; ++k) {
    if (k == Kind::Slept) continue;
    std::printf("hands:   per step, %s: %.3f ms (%s calls in the list)\n",
                counting.name(static_cast<Kind>(k)), median(stage_ms[k]), calls_text(k).c_str());
  }
  std::printf("hands:   per step, sleeps beyond the pauses asked for (%s sleeps in the list): %.3f ms\n",
              calls_text(Kind::Slept).c_str(), median(overslept));
  std::printf("hands:   per step, the rest (Sorvel's own code, the answer's JPEG): %.3f ms\n", median(rest));
  std::printf(
      "hands:   the whole list: %.1f ms, of it %.1f ms the sleeps asked for, %.1f ms the waits from "
      "their first slices to their deadlines\n",
      median(wholes), median(pauses), median(waits_whole));

  // What the list's answer encodes once, alone, on a copy of the same screen.
  Result<std::vector<MonitorInfo>> monitors = counting.monitors();
  if (!monitors || monitors->empty()) return;
  const MonitorInfo& m = monitors->front();
  if (auto capture = counting.capture_screen(m)) {
    std::vector<double> jpegs;
    for (int i = 0; i < kRuns; ++i) {
      const auto t = Clock::now();
      (void)encode_screenshot_jpeg(*capture, 1024);
      jpegs.push_back(ms_since(t));
    }
    std::printf("hands:   the answer's JPEG at 1024 alone (once per list, in the rest): %.3f ms\n",
                median(jpegs));
  }
  const BareCalls bare = bare_calls(counting, m);
  std::printf(
      "hands:   a screen copy: %.3f ms in the steps; after a pause, Sorvel's %.3f ms and a bare BitBlt of "
      "the "
      "monitor %.3f ms: ratio %.2f\n",
      median_or_zero(per_call[Kind::Copies]), bare.own_copy_ms, bare.copy_ms,
      ratio(bare.own_copy_ms, bare.copy_ms));
  std::printf(
      "hands:   a key record sent: %.3f ms; a bare SendInput of one key after a pause %.3f ms: ratio %.2f\n",
      median_or_zero(per_call[Kind::Keys]), bare.send_ms,
      ratio(median_or_zero(per_call[Kind::Keys]), bare.send_ms));
  std::printf("hands:   a sleep's overrun: %.3f ms; a bare 8 ms delay's %.3f ms: ratio %.2f\n",
              median_or_zero(per_overrun), bare.overrun_ms,
              ratio(median_or_zero(per_overrun), bare.overrun_ms));
  std::printf("hands:   a held-keys check: %.3f ms; 254 bare GetAsyncKeyState calls %.3f ms: ratio %.2f\n",
              median_or_zero(per_call[Kind::KeysDown]), bare.keys_down_ms,
              ratio(median_or_zero(per_call[Kind::KeysDown]), bare.keys_down_ms));
  // What these calls of the list cost when made bare, per step: the part of
  // Sorvel's own time that is Wine's.
  auto bare_share = [&](Kind k, double each) { return median_or_zero(stage_calls[k]) * each / 10; };
  // Only the last slice of each wait overruns the wait.
  const double waits = std::max(0.0, median_or_zero(stage_calls[Kind::Slept]) - median_or_zero(continued));
  const double wine = bare_share(Kind::Copies, bare.copy_ms) + bare_share(Kind::Keys, bare.send_ms) +
                      waits * bare.overrun_ms / 10 + bare_share(Kind::KeysDown, bare.keys_down_ms);
  std::printf(
      "hands:   per step, the same calls made bare (screen copies, keys sent, the waits' overruns, held-keys "
      "checks): %.3f ms; Sorvel's own time beyond them: %.3f ms\n",
      wine, median(runs) - wine);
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
  copy_finish_figure();
#ifdef _WIN32
  desktop_figures();
#endif
  return 0;
}

// One pass of the UI loop's face and bar step (`update_bar` with its
// drawing) on the real windows: working (the face turning, the orb with its
// trail following a moving pointer, a bar) at scales 1 and 2, and idle with
// the system's animations switched off. Each figure is the median of 500
// passes; the loop's own sleep between passes is not counted. Only the
// Windows build measures, through scripts/bench --wine.
#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app_run/ui_state.h"
#include "live/control.h"
#include "system/windows/windows_platform.h"
#include "ui/bar_state.h"
#include "ui/text.h"

namespace {

using namespace sorvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Run {
  PlatformPtr platform = make_windows_platform();
  LiveLink live{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(), nullptr};
  std::shared_ptr<ControlEventQueue> events = std::make_shared<ControlEventQueue>();
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, live, events, true);
};

// Median milliseconds of `passes` frames; `between` runs untimed before each.
template <class Between>
double median_frame_ms(UiState& ui, int passes, Between between) {
  std::vector<double> ms;
  for (int i = 0; i < passes; ++i) {
    between(i);
    const auto t0 = Clock::now();
    (void)update_bar(ui);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  Run run;
  // The working phase needs the input watch alive, as in the app.
  if (!run.platform->watch_input(run.events)) {
    fmt::print("ui frame: the input watch did not start\n");
    return 1;
  }
  auto bars = run.platform->make_native_window(false);
  if (!bars) {
    fmt::print("ui frame: {}\n", bars.error());
    return 1;
  }
  UiState ui(std::move(*bars), make_text_system(run.platform->ui_font()), run.platform, run.control,
             run.live);
  ui.face_x = 900;
  ui.face_y = 450;
  ui.work = ScreenRect{0, 0, 1280, 800};
  if (!ui.text) fmt::print("ui frame: the fonts did not load; the bar is measured without text\n");

  for (float scale : {1.0f, 2.0f}) {
    ui.scale = scale;
    // The bench chooses the scale, not the monitor.
    ui.monitor_checked_at = run.platform->clock_now() + 1h;
    run.control->change([](ControlChange& c) {
      c.fields.phase = ControlPhase::Working;
      c.fields.last_own_input_at.reset();
    });
    const double ms = median_frame_ms(ui, 500, [&](int i) {
      run.platform->sleep(8ms);
      run.control->change([&](ControlChange& c) { c.fields.last_own_input_at = c.now; });
      const double a = i * 0.05;
      SetCursorPos(400 + static_cast<int>(120 * std::cos(a)), 300 + static_cast<int>(80 * std::sin(a)));
    });
    fmt::print("ui frame, working at scale {}: {:.3f} ms (at most 2 ms)\n", scale, ms);
  }

  BOOL animations = TRUE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0);
  SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(FALSE)),
                        0);
  ui.scale = 1;
  run.control->change([](ControlChange& c) { c.end_turn(ControlPhase::Ready); });
  SetCursorPos(ui.face_x + 62, ui.face_y + 60);
  const double idle = median_frame_ms(ui, 500, [&](int) { run.platform->sleep(16ms); });
  SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                        reinterpret_cast<PVOID>(static_cast<INT_PTR>(animations)), 0);
  fmt::print("ui frame, idle with animations off: {:.3f} ms (at most 0.2 ms)\n", idle);
  return 0;
}

#else

int main() {
  fmt::print("ui frame: measured on the real windows only; run scripts/bench --wine\n");
  return 0;
}

#endif

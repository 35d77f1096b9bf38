#pragma once
// The one scriptable BarWindows for host tests: it keeps what a real window
// would show (shown flag, place, picture size, click-through) and records
// every call, so a test can count paints per window.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "system/platform.h"

namespace sorvel::testing {

class FakeBarWindows final : public BarWindows {
 public:
  struct Window {
    bool shown = false;
    bool click_through = false;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    int paints = 0;        // pictures the window took
    int hides = 0;         // hides of a shown window
    int style_writes = 0;  // click-through changes
  };
  struct Call {
    enum class Kind : std::uint8_t { Paint, Hide, ClickThrough, Pump, TakeFocus, GiveFocus };
    Kind kind;
    BarWindow window = BarWindow::StepsLayer;
    bool on = false;
    bool operator==(const Call&) const = default;
  };

  // --- scripted answers --------------------------------------------------------
  // A window listed here refuses its pictures.
  std::array<bool, 6> refuse_paint{};
  bool focus_result = true;
  // Each pump hands out the front batch; an empty queue gives no events.
  std::deque<std::vector<BarEvent>> events;
  // Events that arrive while take_bar_focus runs; they are dropped with it.
  std::vector<BarEvent> events_during_focus;

  // --- what was seen -------------------------------------------------------------
  std::array<Window, 6> windows{};
  std::vector<Call> calls;
  bool has_focus = false;

  FakeBarWindows() {
    // The steps, glow and orb windows let clicks through from creation.
    for (BarWindow w : {BarWindow::StepsLayer, BarWindow::GlowLayer, BarWindow::OrbLayer})
      windows[index(w)].click_through = true;
  }

  static std::size_t index(BarWindow w) { return static_cast<std::size_t>(w); }
  Window& at(BarWindow w) { return windows[index(w)]; }
  int paints(BarWindow w) const { return windows[index(w)].paints; }
  int total_paints() const {
    int n = 0;
    for (const Window& w : windows) n += w.paints;
    return n;
  }
  void reset_counts() {
    for (Window& w : windows) w.paints = w.hides = w.style_writes = 0;
    calls.clear();
  }

  bool paint_layered(BarWindow window, std::int32_t x, std::int32_t y, const Canvas& canvas) override {
    calls.push_back({Call::Kind::Paint, window});
    if (refuse_paint[index(window)]) return false;
    Window& w = at(window);
    w.shown = true;
    w.x = x;
    w.y = y;
    w.width = canvas.width;
    w.height = canvas.height;
    ++w.paints;
    return true;
  }
  void hide_layered(BarWindow window) override {
    calls.push_back({Call::Kind::Hide, window});
    Window& w = at(window);
    if (!w.shown) return;
    w.shown = false;
    ++w.hides;
  }
  void set_click_through(BarWindow window, bool on) override {
    calls.push_back({Call::Kind::ClickThrough, window, on});
    Window& w = at(window);
    if (w.click_through == on) return;
    w.click_through = on;
    ++w.style_writes;
  }
  std::vector<BarEvent> pump_bar_messages() override {
    calls.push_back({Call::Kind::Pump});
    if (events.empty()) return {};
    std::vector<BarEvent> batch = std::move(events.front());
    events.pop_front();
    return batch;
  }
  bool take_bar_focus() override {
    calls.push_back({Call::Kind::TakeFocus});
    events_during_focus.clear();
    has_focus = focus_result;
    return focus_result;
  }
  void give_focus_back() override {
    calls.push_back({Call::Kind::GiveFocus});
    has_focus = false;
  }
};

}  // namespace sorvel::testing

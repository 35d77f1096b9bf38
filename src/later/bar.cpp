#include "later/bar.h"

#include <cmath>

#include "app_run/ui_state.h"

namespace sorvel {

FontSystem make_font_system(std::string ui_family) {
  return FontSystem{std::move(ui_family)};
}

namespace {

bool holds(const ScreenRect& r, std::int64_t x, std::int64_t y) {
  return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height;
}

}  // namespace

std::optional<MonitorInfo> monitor_for_face(const Platform& platform, std::int32_t x, std::int32_t y) {
  auto monitors = platform.monitors();
  if (!monitors) return std::nullopt;
  for (const MonitorInfo& m : *monitors) {
    const double s = m.dpi / 96.0;
    const std::int64_t cx = x + static_cast<std::int64_t>(std::lround(62 * s));
    const std::int64_t cy = y + static_cast<std::int64_t>(std::lround(75 * s));
    if (holds(platform.work_area_at(m), cx, cy)) return m;
  }
  for (const MonitorInfo& m : *monitors)
    if (holds(m.rect, 0, 0)) return m;
  return std::nullopt;
}

bool update_bar(UiState& ui) {
  const Instant now = ui.platform->clock_now();
  ui.live.view()->with([&](LiveViewFields& f) {
    f.heartbeat = now;
    if (f.steps_until && *f.steps_until <= now) {
      f.steps.clear();
      f.steps_until.reset();
    }
    f.talk_key_note.reset();
  });
  if (ui.bars) pump_bar_messages(*ui.bars);
  return !ui.quit_asked;
}

void follow_face_monitor(UiState&, Instant) {}
std::vector<std::string> pump_bar_messages(BarWindows&) {
  return {};
}
std::uint8_t hit_test_face(const UiState&, std::int32_t, std::int32_t) {
  return 255;
}
void track_face_pointer(UiState&) {}
void draw_demo_sample(UiState&, unsigned, Duration) {}

}  // namespace sorvel

#include "later/bar.h"

#include "app_run/ui_state.h"

namespace sorvel {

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

std::vector<std::string> pump_bar_messages(BarWindows&) {
  return {};
}
void draw_demo_sample(UiState&, unsigned, Duration) {}

}  // namespace sorvel

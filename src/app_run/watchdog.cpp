#include "app_run/watchdog.h"

#include <chrono>
#include <string>

namespace sorvel {

bool watchdog_look(ControlState& control, const LiveLink& live) {
  const ControlPhase phase = control.live_phase();
  if (phase != ControlPhase::Working && phase != ControlPhase::Confirming) return false;
  if (live.window_age()) return false;
  // The heartbeat is read outside the ControlState lock (the two locks are
  // never held together), so the turn may have ended in between; a finished
  // turn is left alone.
  return control.change([](ControlChange& c) {
    if (!c.fields.working_or_confirming()) return false;
    c.end_turn(ControlPhase::Stopped);
    c.notice.message = std::string(window_stopped_answering);
    return true;
  });
}

void window_watchdog(std::shared_ptr<std::atomic<bool>> stop_workers, std::shared_ptr<ControlState> control,
                     LiveLink live) {
  const Platform& platform = *control->platform();
  // Only work or a question can be stopped, so outside them the watchdog
  // waits for one to begin rather than looking every 5 ms all day; the stop
  // flag is seen within a quarter of a second, as the timers thread sees it.
  while (control->wait_for_work(*stop_workers, std::chrono::milliseconds(250))) {
    watchdog_look(*control, live);
    platform.sleep(std::chrono::milliseconds(5));
  }
}

}  // namespace sorvel

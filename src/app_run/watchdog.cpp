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
  // waits for one to begin rather than looking every 5 ms all day. The run
  // wakes the wait once it raises the stop flag; the recheck only catches a
  // flag raised without that wake. Under Wine each timed-out wait is three
  // wake-ups and two wineserver calls, so it stays rare.
  while (control->wait_for_work(*stop_workers, std::chrono::seconds(2))) {
    watchdog_look(*control, live);
    platform.sleep(std::chrono::milliseconds(5));
  }
}

}  // namespace sorvel

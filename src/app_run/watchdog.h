#pragma once
// The window watchdog: when the UI thread stops stamping the window heartbeat
// for a second while Sorvel works or waits for a Confirm, the person can no
// longer see or stop what Sorvel does, so the work is stopped.
#include <atomic>
#include <memory>
#include <string_view>

#include "live/control.h"
#include "live/view.h"

namespace sorvel {

inline constexpr std::string_view window_stopped_answering = "My window stopped answering, so I stopped.";

// One look. True when it stopped the work.
bool watchdog_look(ControlState& control, const LiveLink& live);

// The watchdog thread's body: one look every 5 ms while Sorvel works or asks,
// until `stop_workers` is on; whoever raises it outside work wakes the wait
// (ControlState::wake_waiters), or it is seen within 2 s.
void window_watchdog(std::shared_ptr<std::atomic<bool>> stop_workers, std::shared_ptr<ControlState> control,
                     LiveLink live);

}  // namespace sorvel

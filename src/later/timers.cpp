#include "later/timers.h"

namespace sorvel {

void timers_thread(PlatformPtr platform, std::shared_ptr<ControlState>, LiveLink, std::shared_ptr<TimerStore>,
                   std::shared_ptr<std::atomic<bool>> stop_workers) {
  // With nothing to fire it only waits for the shut-down, asleep rather than
  // looking at the flag 20 times a second. The app run wakes it when it
  // raises the flag.
  stop_workers->wait(false);
}

}  // namespace sorvel

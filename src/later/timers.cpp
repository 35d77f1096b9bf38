#include "later/timers.h"

#include <chrono>

namespace sorvel {

void timers_thread(PlatformPtr platform, std::shared_ptr<ControlState>, LiveLink, std::shared_ptr<TimerStore>,
                   std::shared_ptr<std::atomic<bool>> stop_workers) {
  using namespace std::chrono_literals;
  while (!stop_workers->load()) platform->sleep(50ms);
}

}  // namespace sorvel

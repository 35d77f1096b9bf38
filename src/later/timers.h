#pragma once
// Stands in for the timers and reminders until the instant commands are
// built: the store holds the timers read at start and the thread waits for
// the shut-down without firing any. The issue that builds timers replaces
// this file whole.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/view.h"
#include "system/platform.h"

namespace sorvel {

class ControlState;

struct TimerEntry {
  std::uint64_t due = 0;
  std::string text;
  bool operator==(const TimerEntry&) const = default;
};

struct TimerStore {
  PlatformPtr platform;
  std::filesystem::path path;
  std::mutex lock;
  std::vector<TimerEntry> timers;
};

void timers_thread(PlatformPtr platform, std::shared_ptr<ControlState> control, LiveLink live,
                   std::shared_ptr<TimerStore> timers, std::shared_ptr<std::atomic<bool>> stop_workers);

}  // namespace sorvel

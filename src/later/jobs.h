#pragma once
// Stands in for file jobs until they are built: no job ever starts, so there
// is never one to stop. The issue that builds file jobs replaces this file
// whole.
#include <atomic>

namespace sorvel {

struct JobSlot;

struct JobState {
  std::atomic<bool> stop{false};
};

// Sets the running job's stop flag; whether a job was running.
bool stop_job(JobSlot& slot);

}  // namespace sorvel

#include "later/jobs.h"

#include "app_run/records.h"

namespace sorvel {

bool stop_job(JobSlot& slot) {
  std::lock_guard g(slot.job_lock);
  if (!slot.job) return false;
  slot.job->stop = true;
  return true;
}

void prune_job_folders(JobSlot&) {}

}  // namespace sorvel

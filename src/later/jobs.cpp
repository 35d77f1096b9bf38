#include "later/jobs.h"

#include "app_run/records.h"

namespace sorvel {

namespace {

std::shared_ptr<JobState> last_job(JobSlot& slot) {
  std::lock_guard g(slot.job_lock);
  return slot.job;
}

}  // namespace

bool stop_job(JobSlot& slot) {
  const std::shared_ptr<JobState> job = last_job(slot);
  if (!job) return false;
  std::lock_guard g(job->lock);
  if (job->phase != JobPhase::Running) return false;
  job->stop = true;
  return true;
}

bool job_recycle_ready(JobSlot& slot) {
  const std::shared_ptr<JobState> job = last_job(slot);
  if (!job) return false;
  std::lock_guard g(job->lock);
  return job->phase != JobPhase::Running && !job->recycle.empty();
}

void prune_job_folders(JobSlot&) {}

}  // namespace sorvel

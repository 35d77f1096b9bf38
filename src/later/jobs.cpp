#include "later/jobs.h"

#include "app_run/records.h"

namespace sorvel {

void serve_job_tools(std::shared_ptr<JobState>, const Platform&, TcpStream&) {}

bool stop_job(JobSlot& slot) {
  std::lock_guard g(slot.job_lock);
  if (!slot.job) return false;
  slot.job->stop = true;
  return true;
}

bool job_still_running(const JobState& job) {
  return job.running.load();
}

Done check_job_path(const std::filesystem::path&, const std::filesystem::path&) {
  return fail("File jobs are not built on this system yet.");
}

void prune_job_folders(JobSlot&) {}

}  // namespace sorvel

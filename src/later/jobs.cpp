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

}  // namespace sorvel

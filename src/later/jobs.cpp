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

Result<JobPrompt> job_prompt(const Platform&) {
  return fail("File jobs are not built yet.");
}

std::shared_ptr<JobState> new_job(const Platform&, std::string task, std::filesystem::path folder,
                                  JobRunner runner) {
  auto job = std::make_shared<JobState>();
  job->request = std::move(task);
  job->folder = std::move(folder);
  job->runner = runner;
  return job;
}

std::string job_start_question(const JobState& job) {
  return "Start a file job on " + folder_label(job.folder) + "?";
}

Result<std::shared_ptr<JobState>> launch_job(JobSlot&, std::shared_ptr<JobState>, DoorState&) {
  return fail("File jobs are not built yet.");
}

void prune_job_folders(JobSlot&) {}

}  // namespace sorvel

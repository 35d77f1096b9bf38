#pragma once
// Stands in for starting and running file jobs until they are built: no
// runner is ever picked, so no job starts, there is never one to stop and no
// job folder is pruned.
// The job's record, its folder rules and its tools are in src/job.
#include <filesystem>
#include <memory>
#include <string>

#include "job/job_state.h"
#include "result.h"

namespace sorvel {

struct JobSlot;
struct DoorState;

// The runner a job would use with its system prompt, or why none can.
struct JobPrompt {
  JobRunner runner = JobRunner::ClaudeCode;
  std::string system_prompt;
};
Result<JobPrompt> job_prompt(const Platform& platform);
std::shared_ptr<JobState> new_job(const Platform& platform, std::string task, std::filesystem::path folder,
                                  JobRunner runner);
std::string job_start_question(const JobState& job);
Result<std::shared_ptr<JobState>> launch_job(JobSlot& slot, std::shared_ptr<JobState> job, DoorState& door);

// Sets the running job's stop flag; whether a job was running.
bool stop_job(JobSlot& slot);

// Whether the last job has ended and left things it noted to recycle.
bool job_recycle_ready(JobSlot& slot);

// Deletes the job folders nothing refers to any more; none are kept yet.
void prune_job_folders(JobSlot& slot);

}  // namespace sorvel

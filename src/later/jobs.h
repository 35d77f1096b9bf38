#pragma once
// Stands in for starting and running file jobs until they are built: no job
// ever starts, so there is never one to stop and no job folder is pruned.
// The job's record, its folder rules and its tools are in src/job.
#include "job/job_state.h"

namespace sorvel {

struct JobSlot;

// Sets the running job's stop flag; whether a job was running.
bool stop_job(JobSlot& slot);

// Whether the last job has ended and left things it noted to recycle.
bool job_recycle_ready(JobSlot& slot);

// Deletes the job folders nothing refers to any more; none are kept yet.
void prune_job_folders(JobSlot& slot);

}  // namespace sorvel

#pragma once
// Stands in for file jobs until they are built: no job ever starts, so there
// is never one to stop, no job path is accepted and no job folder is pruned.
// The issue that builds file jobs replaces this file whole.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "result.h"

namespace sorvel {

struct JobSlot;

struct JobState {
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::filesystem::path folder;
  // What the job noted as no longer needed, under `lock`.
  std::mutex lock;
  std::vector<std::filesystem::path> recycle;
};

class Platform;
class TcpStream;

// A job's file tools over a door connection; returns at once, as no job ever
// registers a token yet.
void serve_job_tools(std::shared_ptr<JobState> job, const Platform& platform, TcpStream& stream);

// Sets the running job's stop flag; whether a job was running.
bool stop_job(JobSlot& slot);

bool job_still_running(const JobState& job);

// Whether the path lies inside the job's folder and may be touched. No job
// rules are built, so every path is refused.
[[nodiscard]] Done check_job_path(const std::filesystem::path& folder, const std::filesystem::path& path);

// Deletes the job folders nothing refers to any more; none are kept yet.
void prune_job_folders(JobSlot& slot);

}  // namespace sorvel

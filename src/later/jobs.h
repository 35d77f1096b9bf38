#pragma once
// Stands in for file jobs until they are built: no job ever starts, so there
// is never one to stop. The issue that builds file jobs replaces this file
// whole.
#include <atomic>
#include <memory>

namespace sorvel {

struct JobSlot;

struct JobState {
  std::atomic<bool> stop{false};
};

class Platform;
class TcpStream;

// A job's file tools over a door connection; returns at once, as no job ever
// registers a token yet.
void serve_job_tools(std::shared_ptr<JobState> job, const Platform& platform, TcpStream& stream);

// Sets the running job's stop flag; whether a job was running.
bool stop_job(JobSlot& slot);

}  // namespace sorvel

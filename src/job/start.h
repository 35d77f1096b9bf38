#pragma once
// Who does a new job, the question the person confirms, and the start: the
// job's token registered with the door and its thread running. Also the
// three small operations that close a job's life: stop, the recycle check
// and the clean-up of job folders nothing needs any more.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "job/job_state.h"
#include "job/turn.h"
#include "result.h"

namespace sorvel {

struct JobSlot;
struct DoorState;
struct BrainChildSeams;

inline constexpr std::string_view no_job_runner =
    "A job needs Claude Code or Codex on this PC, and neither is ready.";
inline constexpr std::string_view job_already_running = "A job is already running. Stop it first, or wait.";
inline constexpr std::string_view job_thread_failed = "I could not start the job.";

std::string_view runner_name(JobRunner runner);
// The company that reads what the job reads.
std::string_view runner_company(JobRunner runner);

// Codex is found, Sorvel's own Codex home can be written and is signed in.
bool codex_job_ready(const Platform& platform, const BrainChildSeams& seams);
// The chosen brain's program when it is ready, else whichever is.
[[nodiscard]] Result<JobRunner> job_prompt(const Platform& platform, const BrainChildSeams& seams);
[[nodiscard]] Result<JobRunner> job_prompt(const Platform& platform);

// The job's record, not yet shared; it makes nothing on disk.
std::shared_ptr<JobState> new_job(const Platform& platform, std::string_view task,
                                  std::filesystem::path folder, JobRunner runner);

std::string job_start_question(const JobState& job);

// The job's door value while its thread runs: dropping it lets the door
// forget the token, unless a newer job's token replaced it meanwhile.
class JobTokenGuard {
 public:
  JobTokenGuard(std::shared_ptr<DoorState> door, std::string door_value)
      : door_(std::move(door)), door_value_(std::move(door_value)) {}
  ~JobTokenGuard() { release(); }
  JobTokenGuard(JobTokenGuard&& other) noexcept
      : door_(std::move(other.door_)), door_value_(std::exchange(other.door_value_, {})) {}
  JobTokenGuard& operator=(JobTokenGuard&&) = delete;
  JobTokenGuard(const JobTokenGuard&) = delete;
  const std::string& door_value() const { return door_value_; }
  void release();

 private:
  std::shared_ptr<DoorState> door_;
  std::string door_value_;
};

// Starts a thread running the body; throws std::system_error when the
// system has no thread to give, as std::thread does.
using JobThreadStarter = std::function<std::thread(std::move_only_function<void()>)>;
std::thread start_job_thread(std::move_only_function<void()> body);

// Registers the job with the door, makes it the slot's current job and
// starts its thread, which runs the turn; the shared job, or a sentence.
[[nodiscard]] Result<std::shared_ptr<JobState>> launch_job(
    JobSlot& slot, std::shared_ptr<JobState> job, const std::shared_ptr<DoorState>& door,
    JobTurn turn = system_job_turn(), const JobThreadStarter& start_thread = start_job_thread);

// The page's object of the slot's job, its time by this clock; null when
// there is none.
nlohmann::json job_view_json(JobSlot& slot, const Platform& clock);

// Sets the running job's stop flag; false when no job was running.
bool stop_job(JobSlot& slot);

// The last job has ended and left paths it noted to recycle.
bool job_recycle_ready(JobSlot& slot);

// Removes the job folders that neither the running job nor an undo still
// possible in the history names.
void prune_job_folders(JobSlot& slot);

}  // namespace sorvel

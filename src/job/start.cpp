#include "job/start.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "app_run/door_files.h"
#include "app_run/records.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain_choice.h"
#include "job/job_record.h"
#include "job/run.h"
#include "system/files.h"
#include "system/random.h"

namespace sorvel {

using nlohmann::json;

std::string_view runner_name(JobRunner runner) {
  return runner == JobRunner::Codex ? "Codex" : "Claude Code";
}

std::string_view runner_company(JobRunner runner) {
  return runner == JobRunner::Codex ? "OpenAI" : "Anthropic";
}

bool codex_job_ready(const Platform& platform, const BrainChildSeams& seams) {
  if (!seams.find_codex || !seams.find_codex()) return false;
  Result<std::filesystem::path> home = write_codex_config(platform);
  return home && codex_signed_in(*home);
}

Result<JobRunner> job_prompt(const Platform& platform, const BrainChildSeams& seams) {
  const bool claude = seams.find_claude && seams.find_claude().has_value();
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  if (chosen && chosen->kind == BrainChoice::Kind::ClaudeCode && claude) return JobRunner::ClaudeCode;
  // Codex's readiness writes its home, so it is asked only where it counts.
  if (chosen && chosen->kind == BrainChoice::Kind::Codex && codex_job_ready(platform, seams))
    return JobRunner::Codex;
  if (claude) return JobRunner::ClaudeCode;
  if (codex_job_ready(platform, seams)) return JobRunner::Codex;
  return fail(std::string(no_job_runner));
}

Result<JobRunner> job_prompt(const Platform& platform) {
  return job_prompt(platform, system_child_seams());
}

std::shared_ptr<JobState> new_job(const Platform& platform, std::string_view task,
                                  std::filesystem::path folder, JobRunner runner) {
  auto job = std::make_shared<JobState>();
  if (Result<std::array<std::uint8_t, 16>> bytes = random_16_bytes()) {
    for (std::size_t i = 0; i < 6; ++i) job->id += fmt::format("{:02x}", (*bytes)[i]);
  } else {
    // Only a folder name: without the random source (which also keeps the
    // job from launching) the clock keeps two jobs apart.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(platform.clock_now()).count();
    job->id = fmt::format("{:012x}", static_cast<std::uint64_t>(ns) & 0xffffffffffffULL);
  }
  // A job without random numbers never launches; its record's id still
  // comes from its own.
  job->record_id = history_id(random_16_bytes());
  if (job->record_id.empty()) job->record_id = job->id + "0000";
  job->request = clean_text(task, 1000);
  job->folder = std::move(folder);
  if (std::optional<std::filesystem::path> data = platform.roaming_data_dir())
    job->before_folder = *data / path_from_utf8("jobs") / path_from_utf8(job->id) / path_from_utf8("before");
  job->started = platform.clock_now();
  job->runner = runner;
  return job;
}

std::string job_start_question(const JobState& job) {
  std::string task = clean_text(job.request, 160);
  while (!task.empty() && task.back() == '.') task.pop_back();
  return fmt::format(
      "Start a job for {} in \"{}\": {}. It reads, adds, moves and changes files only in that folder, and "
      "what "
      "it reads goes to {}",
      runner_name(job.runner), folder_label(job.folder), task, runner_company(job.runner));
}

void JobTokenGuard::release() {
  std::shared_ptr<DoorState> door = std::exchange(door_, nullptr);
  const std::string value = std::exchange(door_value_, {});
  if (!door) return;
  const std::size_t space = value.find(' ');
  if (space != std::string::npos) door->job_slot.release(std::string_view(value).substr(space + 1));
}

namespace {

// The job ends at once, failed, when its thread could not start.
void end_unstarted(JobSlot& slot, JobState& job) {
  {
    std::lock_guard g(job.lock);
    job.phase = JobPhase::Failed;
    job.answer = std::string(job_thread_failed);
    job.status.clear();
    job.ended = slot.platform->clock_now();
  }
  std::lock_guard g(slot.job_lock);
  if (slot.job.get() == &job) slot.job_running = false;
}

}  // namespace

std::thread start_job_thread(std::move_only_function<void()> body) {
  return std::thread(std::move(body));
}

Result<std::shared_ptr<JobState>> launch_job(JobSlot& slot, std::shared_ptr<JobState> job,
                                             const std::shared_ptr<DoorState>& door, JobTurn turn,
                                             const JobThreadStarter& start_thread) {
  std::optional<JobTokenGuard> guard;
  {
    std::lock_guard g(slot.job_lock);
    if (slot.job && job_still_running(*slot.job)) return fail(std::string(job_already_running));
    Result<std::string> token = random_token();
    if (!token) return fail(std::string(no_random_numbers));
    std::uint16_t port = 0;
    {
      std::lock_guard p(door->port_lock);
      port = door->port;
    }
    if (port == 0) return fail("My tool server is not running.");
    door->job_slot.set(*token, job);
    guard.emplace(door, fmt::format("{} {}", port, *token));
    slot.job = job;
    slot.job_running = true;
  }
  const std::uint64_t stop_count = slot.control->live_stop_count();

  std::optional<std::thread> thread;
  try {
    thread.emplace(
        start_thread([job, &slot, stop_count, token = std::move(*guard), turn = std::move(turn)]() mutable {
          run_file_job(std::move(job), slot, stop_count, std::move(token), std::move(turn));
        }));
  } catch (const std::system_error&) {
    // The body, and with it the token, is gone once the start failed.
    guard.reset();
    end_unstarted(slot, *job);
    return fail(std::string(job_thread_failed));
  }
  // The new thread runs before the old one is waited for, so a stopped job
  // still ending and the next one overlap without waiting on each other.
  std::optional<std::thread> earlier;
  {
    std::lock_guard g(slot.thread_lock);
    earlier = std::exchange(slot.thread, std::move(thread));
  }
  if (earlier && earlier->joinable()) earlier->join();
  return job;
}

json job_view_json(JobSlot& slot, const Platform& clock) {
  std::shared_ptr<JobState> job;
  {
    std::lock_guard g(slot.job_lock);
    job = slot.job;
  }
  if (!job) return nullptr;
  const Duration now = clock.clock_now();
  std::lock_guard g(job->lock);
  const Duration end = job->ended.value_or(now);
  std::uint64_t took = 0;
  if (end > job->started)
    took = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - job->started).count());
  std::string_view phase;
  switch (job->phase) {
    case JobPhase::Running:
      phase = job->stop ? "stopping" : "running";
      break;
    case JobPhase::Done:
      phase = "done";
      break;
    case JobPhase::Stopped:
      phase = "stopped";
      break;
    case JobPhase::Failed:
      phase = "failed";
      break;
  }
  return json{{"answer", job->phase == JobPhase::Running ? std::string() : job->answer},
              {"changes", job->changes.size()},
              {"doer", runner_name(job->runner)},
              {"folder", folder_label(job->folder)},
              {"id", job->id},
              {"now", job->status},
              {"path", clean_text(path_to_utf8(job->folder), 200)},
              {"phase", phase},
              {"task", job->request},
              {"tookMs", took},
              {"wishes", job->recycle.size()}};
}

namespace {

std::shared_ptr<JobState> current_job(JobSlot& slot) {
  std::lock_guard g(slot.job_lock);
  return slot.job;
}

}  // namespace

bool stop_job(JobSlot& slot) {
  std::lock_guard g(slot.job_lock);
  if (!slot.job || !job_still_running(*slot.job)) return false;
  slot.job->stop = true;
  return true;
}

bool job_recycle_ready(JobSlot& slot) {
  const std::shared_ptr<JobState> job = current_job(slot);
  if (!job || job_still_running(*job)) return false;
  std::lock_guard g(job->lock);
  return !job->recycle.empty();
}

void prune_job_folders(JobSlot& slot) {
  if (!slot.platform) return;
  const std::optional<std::filesystem::path> data = slot.platform->roaming_data_dir();
  if (!data) return;
  const std::filesystem::path jobs = *data / path_from_utf8("jobs");
  std::optional<std::string> running_id;
  if (const std::shared_ptr<JobState> job = current_job(slot)) {
    std::lock_guard g(job->lock);
    if (job->phase == JobPhase::Running) running_id = job->id;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(jobs, ec);
  if (ec) return;
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const std::filesystem::path& entry : entries) {
    const std::string name = path_to_utf8(entry.filename());
    if (running_id && name == *running_id) continue;
    // A job that Sorvel's end cut off is in no history record yet: its
    // record becomes one at the next start, and its undo needs this folder.
    if (holds_job_record(entry)) continue;
    bool named = false;
    if (slot.history) {
      std::lock_guard g(slot.history->lock);
      for (const HistoryRecord& record : slot.history->records) {
        if (!record.undo || record.undone) continue;
        if (action_undo_json(*record.undo).dump(-1, ' ', false, json::error_handler_t::replace).find(name) !=
            std::string::npos) {
          named = true;
          break;
        }
      }
    }
    if (named) continue;
    // A link inside is taken away without what it leads to; a plain file
    // here or one in use simply stays.
    (void)remove_tree_leaving_links(entry);
  }
}

}  // namespace sorvel

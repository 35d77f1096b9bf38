#pragma once
// The shared record of one file job, read and written by the job's thread,
// its tool server connections and the window page.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instant/action_record.h"
#include "system/platform.h"

namespace sorvel {

enum class JobPhase : std::uint8_t { Running = 0, Done = 1, Stopped = 2, Failed = 3 };

enum class JobRunner : std::uint8_t { ClaudeCode = 0, Codex = 1 };

struct JobState {
  std::string id;
  std::string request;
  // In display form, as the folder rules accepted it.
  std::filesystem::path folder;
  // Where the old versions of changed files go; none without a data folder.
  std::optional<std::filesystem::path> before_folder;
  Duration started{};

  // Guards everything below up to `phase`.
  std::mutex lock;
  std::string status = "Starting";
  std::string answer;
  std::vector<FileChange> changes;
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> recycle;
  std::optional<Duration> ended;
  std::uint64_t old_versions = 0;
  std::uint64_t bytes_read = 0;
  JobPhase phase = JobPhase::Running;

  JobRunner runner = JobRunner::ClaudeCode;
  std::atomic<bool> stop{false};
  // Tool calls under way: two connections of one job may overlap. Raised only
  // under `lock` together with the running test, so whoever takes `changes`
  // after the job ended and this reads 0 sees every change.
  std::atomic<std::uint32_t> tool_running{0};

  // The id of the job's history record, drawn at the start. The record kept
  // on disk while the job runs has it too, so a record taken in after Sorvel
  // ended mid-job is never added twice.
  std::string record_id;
  // Held while the record on disk is written; taken before `lock`, never
  // while `lock` is held.
  std::mutex record_lock;
  // How many changes the record on disk holds; under `record_lock`.
  std::size_t saved_changes = 0;
};

// Under the job's lock: still in its running phase and not asked to stop.
bool job_still_running(JobState& job);

// Outside text made fit to show: control characters become blanks, direction
// marks go, at most `limit` characters are kept, then the ends are trimmed.
std::string clean_text(std::string_view text, std::size_t limit);

// The folder's last part (the whole path when it has none), cleaned, at most
// 60 characters.
std::string folder_label(const std::filesystem::path& folder);

}  // namespace sorvel

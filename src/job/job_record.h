#pragma once
// A running job's record kept on disk beside its old versions, so that a job
// that Sorvel's end cut off (a crash, a closed console, sign-out, a restart)
// still leaves the person its undo: at the next start the record becomes a
// history record, and until then no clean-up takes the job's folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history.h"
#include "job/job_state.h"

namespace sorvel {

inline constexpr std::string_view job_record_file_name = "job.json";

// The brain word of a job's history record and task-times row, and its
// request line: "Job in " and the folder's short name, ": " and the task.
std::string job_brain_word(const JobState& job);
std::string job_history_request(const JobState& job);

// The job's folder in the data folder, then job.json; none without a data
// folder.
std::optional<std::filesystem::path> job_record_path(const JobState& job);

// The history record a job ended now, cut off, would leave: its request
// line, "stopped", its steps and the undo of every change so far.
HistoryRecord cut_off_record(JobState& job, const Platform& platform);

// Writes the job's record anew through the safe save, with every change
// logged so far. Called after each change; a failed write waits for the next.
void save_job_record(JobState& job, const Platform& platform);

// Takes the job's record off the disk once the history file holds the
// job's history record; until then it stays for the next start.
void drop_job_record(const JobState& job, HistoryStore& history);

// Whether a job folder still holds a record that never became a history
// record.
bool holds_job_record(const std::filesystem::path& job_folder);

// At the start: every job record left in the data folder becomes a history
// record, oldest first, unless the history has it already; each record file
// goes once the history file holds its record.
void take_in_cut_off_jobs(const Platform& platform, HistoryStore& history);

}  // namespace sorvel

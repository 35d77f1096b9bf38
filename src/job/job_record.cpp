#include "job/job_record.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "instant/files_records.h"
#include "safe_file.h"
#include "system/files.h"

namespace sorvel {

namespace {

constexpr std::string_view cut_off_words =
    "Sorvel ended before the job did. What it changed until then can be undone from History.";

HistoryRecord record_of(const JobState& job, const Platform& platform, std::vector<FileChange> changes,
                        const std::vector<std::string>& lines) {
  const Duration now = platform.clock_now();
  const auto ms = now > job.started
                      ? std::chrono::duration_cast<std::chrono::milliseconds>(now - job.started).count()
                      : 0;
  HistoryRecord record = new_history_record(platform, job_history_request(job), cut_off_words,
                                            job_brain_word(job), "stopped", static_cast<std::uint64_t>(ms));
  record = set_history_steps(std::move(record), lines);
  if (!changes.empty()) record.undo = finish_undo_record(steps_change(std::move(changes)));
  if (!job.record_id.empty()) record.id = job.record_id;
  return record;
}

// Read under the store's lock, so no rewrite is half done meanwhile.
bool history_file_holds(HistoryStore& history, std::string_view id) {
  if (id.empty()) return false;
  std::lock_guard g(history.lock);
  const std::optional<std::filesystem::path>& path = history.file.path();
  if (!path) return false;
  const auto bytes = read_whole_file(*path);
  // Keys stand unescaped only as keys: a quote inside a text is escaped.
  return bytes && bytes->find("\"id\":\"" + std::string(id) + "\"") != std::string::npos;
}

bool history_has(HistoryStore& history, std::string_view id) {
  if (id.empty()) return false;
  std::lock_guard g(history.lock);
  return std::any_of(history.records.begin(), history.records.end(),
                     [&](const HistoryRecord& record) { return record.id == id; });
}

}  // namespace

std::string job_brain_word(const JobState& job) {
  return job.runner == JobRunner::Codex ? "job codex" : "job claude-code";
}

std::string job_history_request(const JobState& job) {
  return "Job in " + folder_label(job.folder) + ": " + job.request;
}

std::optional<std::filesystem::path> job_record_path(const JobState& job) {
  if (!job.before_folder) return std::nullopt;
  return job.before_folder->parent_path() / path_from_utf8(job_record_file_name);
}

HistoryRecord cut_off_record(JobState& job, const Platform& platform) {
  std::vector<FileChange> changes;
  std::vector<std::string> lines;
  {
    std::lock_guard g(job.lock);
    changes = job.changes;
    lines = job.lines;
  }
  return record_of(job, platform, std::move(changes), lines);
}

void save_job_record(JobState& job, const Platform& platform) {
  const std::optional<std::filesystem::path> path = job_record_path(job);
  if (!path) return;
  std::lock_guard r(job.record_lock);
  std::vector<FileChange> changes;
  std::vector<std::string> lines;
  {
    std::lock_guard g(job.lock);
    // A call that ended later already wrote what this one would.
    if (job.changes.size() <= job.saved_changes) return;
    changes = job.changes;
    lines = job.lines;
  }
  const std::size_t count = changes.size();
  const HistoryRecord record = record_of(job, platform, std::move(changes), lines);
  if (save_file_safely(*path, history_line(record))) job.saved_changes = count;
}

void drop_job_record(const JobState& job, HistoryStore& history) {
  const std::optional<std::filesystem::path> path = job_record_path(job);
  if (!path || !history_file_holds(history, job.record_id)) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

bool holds_job_record(const std::filesystem::path& job_folder) {
  return look_without_links(job_folder / path_from_utf8(job_record_file_name)).has_value();
}

void take_in_cut_off_jobs(const Platform& platform, HistoryStore& history) {
  const std::optional<std::filesystem::path> data = platform.roaming_data_dir();
  if (!data) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(*data / path_from_utf8("jobs"), ec);
  if (ec) return;
  std::vector<std::pair<std::filesystem::path, HistoryRecord>> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path file = it->path() / path_from_utf8(job_record_file_name);
    std::optional<EntryLook> look = look_without_links(file);
    if (!look || look->kind != EntryLook::Kind::File) continue;
    const auto bytes = read_whole_file(file);
    if (!bytes) continue;
    // A record that does not read stays where it is, and with it the old
    // versions it would name.
    const nlohmann::json line = nlohmann::json::parse(*bytes, nullptr, false);
    std::optional<HistoryRecord> record = read_history_line(line);
    if (!record || record->id.empty()) continue;
    found.emplace_back(file, std::move(*record));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
  for (auto& [file, record] : found) {
    const std::string id = record.id;
    if (!history_has(history, id)) push_history(history, std::move(record));
    if (history_file_holds(history, id)) std::filesystem::remove(file, ec);
  }
}

}  // namespace sorvel

#pragma once
// The request history: one record for every finished request and file job,
// the newest 200 kept in memory and in history.jsonl, one compact JSON line
// a record. A file that cannot be read now is never replaced by a list that
// lacks it, and what reading had to drop is kept aside before a rewrite.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instant/action_record.h"
#include "result.h"
#include "store_file.h"
#include "system/platform.h"

namespace sorvel {

struct HistoryRecord {
  std::uint64_t at = 0;  // seconds since 1970
  std::string request;
  std::string answer;
  std::string brain;
  std::string how;
  std::uint64_t took_ms = 0;
  std::vector<std::string> steps;
  std::string id;
  std::optional<FileActionRecord> undo;
  bool undone = false;

  bool operator==(const HistoryRecord&) const = default;
};

inline constexpr std::size_t history_kept = 200;

// A record stamped now with a new id; the texts cut to their limits.
HistoryRecord new_history_record(const Platform& platform, std::string_view request, std::string_view answer,
                                 std::string_view brain, std::string_view how, std::uint64_t took_ms);

// The first 8 random bytes as 16 hexadecimal digits; empty when the random
// source failed, never a made-up id.
std::string history_id(const Result<std::array<std::uint8_t, 16>>& random);

// The record with its steps replaced by the first 60, each cut to 300
// characters.
HistoryRecord set_history_steps(HistoryRecord record, const std::vector<std::string>& steps);

// The record's object, its ten keys in byte order.
nlohmann::json history_record_to_json(const HistoryRecord& record);

// The record's line of history.jsonl: its compact object and a line feed.
std::string history_line(const HistoryRecord& record);

// One parsed line; nothing when it is not a record.
std::optional<HistoryRecord> read_history_line(const nlohmann::json& line);

struct HistoryText {
  std::vector<HistoryRecord> records;
  // Something in the text would not be written back as it stands.
  bool lost = false;
};

// Every record of a history.jsonl text in file order (no cap).
HistoryText read_history_text(std::string_view text);

struct HistoryStore {
  // The records, oldest first, and each one's line beside it, so that a new
  // record is the only one encoded. Changed only through the operations
  // below, all under `lock`.
  std::mutex lock;
  std::vector<HistoryRecord> records;
  std::vector<std::string> lines;
  StoreFile file;
  // False while history.jsonl could not be read: `records` then holds this
  // run's records only, and nothing is written until the file reads.
  bool file_read = true;

  // The id of the record the window page asked to undo.
  std::mutex undo_lock;
  std::optional<std::string> undo_id;
};

// Reads history.jsonl at start. Gives the line to show when it cannot be read
// now.
std::optional<std::string> load_history(HistoryStore& store, std::optional<std::filesystem::path> path);

// Adds the record, keeps the newest 200 and writes the file, all under the
// lock. A failed write leaves the list as it is; the next one tries again.
void push_history(HistoryStore& store, HistoryRecord record);

// Writes the file from the list: with no record it is deleted. The caller
// holds the lock.
[[nodiscard]] Done write_history(HistoryStore& store);

// Removes every record and deletes the file with the copies kept aside of
// it; gives how many there were, or the sentence of a delete that failed:
// of the file (the records then stay) or of a kept copy (they are gone).
[[nodiscard]] Result<std::size_t> clear_history(HistoryStore& store);

// A copy of the first record with this id; an empty id finds nothing.
std::optional<HistoryRecord> find_history_undo(HistoryStore& store, std::string_view id);

// Marks the first record with this id undone and writes the file; false when
// no record has it.
bool mark_history_undone(HistoryStore& store, std::string_view id);

// A copy of the records, oldest first.
std::vector<HistoryRecord> copy_history(HistoryStore& store);

// The page's half of a history undo: the id replaces what was pending.
void set_shared_text(HistoryStore& store, std::string id);
// The brain worker's half: the pending id, taken out.
std::optional<std::string> take_shared_text(HistoryStore& store);

}  // namespace sorvel

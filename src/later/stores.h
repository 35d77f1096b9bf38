#pragma once
// Stands in for the knowledge stores (skills, saved routines, memory) and the
// history list until those subsystems are built: the records the app run
// makes at start and the readers it calls, doing no more than keeping what
// was read. The issue that builds the stores replaces this file whole.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvel {

// A logged file or picture action, kept as it was read until file actions
// and their undo are built.
struct FileActionRecord {
  nlohmann::json data;
};

struct HistoryRecord {
  std::uint64_t at = 0;
  std::string request;
  std::string answer;
  std::string brain;
  std::string how;
  std::uint64_t took_ms = 0;
  std::vector<std::string> steps;
  std::string id;
  std::optional<FileActionRecord> undo;
  bool undone = false;
};

// One parsed line of history.jsonl; none when the line is not a record.
std::optional<HistoryRecord> read_history_line(const nlohmann::json& line);

struct HistoryStore {
  std::filesystem::path path;
  std::mutex lock;
  std::vector<HistoryRecord> records;
  std::mutex undo_lock;
  std::optional<std::string> undo_id;
};

struct Routine {
  std::string app;
  std::string request;
  nlohmann::json steps;
};

// One element of saved-steps.json; none when it is not a routine.
std::optional<Routine> read_saved_steps(const nlohmann::json& element);

struct RoutineStore {
  std::filesystem::path path;
  std::mutex lock;
  std::vector<Routine> routines;
  std::optional<Routine> pending;
};

struct SkillStore {
  std::filesystem::path folder;
  std::mutex lock;
};

// Puts the ready-made skills in place, under the store's lock. No ready-made
// guides exist yet, so nothing is written.
void place_ready_made_skills(SkillStore& skills);

struct MemoryStore {
  std::optional<std::filesystem::path> path;
  std::mutex lock;
  std::vector<std::string> facts;
};

}  // namespace sorvel

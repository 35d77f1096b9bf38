#pragma once
// The record of a file action that can be taken back: a tree of what it
// changed and how each file it made or changed looked right afterwards. It is
// kept as the undo of a history record and read back from history.jsonl, so
// its JSON form and the rules for reading it are fixed here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sorvel {

using PathPair = std::pair<std::filesystem::path, std::filesystem::path>;

struct FileChange {
  enum class Kind : std::uint8_t { Back, Made, Trashed, Folders, Changed, Steps };
  Kind kind = Kind::Made;
  // Back: (now, before). Changed: (file, kept copy of its old content).
  std::vector<PathPair> pairs;
  // Made, Trashed, Folders.
  std::vector<std::filesystem::path> files;
  // Steps: the changes in the order done.
  std::vector<FileChange> steps;

  bool operator==(const FileChange&) const = default;
};

// A "steps" change of these changes. A nested "steps" child is opened into
// its children in its place, so every record written reads back (the reader
// takes two levels only); leaves and their order stay, so paths, looks and
// the undo order are the same. Every "steps" change is made through here.
FileChange steps_change(std::vector<FileChange> changes);

// How a path looked: missing (its entry could not be read), or present.
struct FileLook {
  bool present = false;
  bool is_folder = false;
  std::uint64_t size = 0;
  // Last write time in nanoseconds since 1970; none before 1970.
  std::optional<std::uint64_t> modified;

  static FileLook missing() { return {}; }
  bool operator==(const FileLook&) const = default;
};

struct FileActionRecord {
  FileChange change;
  // One for each path of action_paths(change), in that order.
  std::vector<FileLook> looks;

  bool operator==(const FileActionRecord&) const = default;
};

// A change that can still be undone, as the file actions log it.
struct FileActionLogEntry {
  FileChange change;
  std::chrono::nanoseconds logged_at{0};  // the platform clock when it was logged
  std::uint64_t number = 0;
  // How the change's paths looked when it was logged, so a quick undo, like
  // one from the history, leaves alone what the person changed since.
  std::vector<FileLook> looks;
};

// Paths compared as the system compares them: component by component, and
// on Windows with letter case ignored, so C:\Users\Me and C:\users\me are one
// folder. Compared exactly, a copy into a differently written self would
// copy its own output without end.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The rest of `path` below `folder`, when `folder` holds it; none for the
// folder itself or for anything outside it.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& folder);

// The leaves in depth-first order; a "steps" change is never a leaf itself.
std::vector<const FileChange*> action_leaves(const FileChange& change);

// Where the path lies after the "back" moves of these later leaves.
std::filesystem::path current_path(std::filesystem::path path, std::span<const FileChange* const> later);

// The paths whose looks a record keeps: each "made" file and each "changed"
// file, where it lies after the later leaves' moves.
std::vector<std::filesystem::path> action_paths(const FileChange& change);

// The change's JSON object, and the record's undo value (the change's object
// with "looks" when it has paths or is "made"). Paths are written as text,
// what is not valid Unicode as U+FFFD.
nlohmann::json action_json(const FileChange& change);
nlohmann::json action_undo_json(const FileActionRecord& record);

// Reads a change object; nothing when it breaks a reading rule. "steps" is
// read at depth 0 and 1 only; depth starts at 0.
std::optional<FileChange> file_action_from_json(const nlohmann::json& value, int depth = 0);

// Reads a whole undo value, its looks included; nothing when any rule breaks.
std::optional<FileActionRecord> read_action_undo(const nlohmann::json& value);

}  // namespace sorvel

#pragma once
// Saved routines: the replayable steps a brain took for one request in one
// app, kept in saved-steps.json so the same request in the same app later
// replays without a brain. One routine waits for the person's Keep at a time.
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "store_file.h"

namespace sorvel {

struct Routine {
  std::string app;      // the program's name, lower case
  std::string request;  // normalised
  std::vector<nlohmann::json> steps;

  bool operator==(const Routine&) const = default;
};

inline constexpr std::size_t routine_steps_limit = 30;
inline constexpr std::size_t routines_kept = 100;

// The request's words with a leading "sorvel" dropped, joined by spaces.
std::string normalise_request(std::string_view request);

// An "app", "keys", "wait", "click" or "website" action with no screen
// position and no text.
bool is_replayable_step(const nlohmann::json& step);

// One element of saved-steps.json; none when it does not read.
std::optional<Routine> read_saved_steps(const nlohmann::json& element);

// The file's text: a pretty array, two-space indent, no final newline.
std::string routines_text(const std::vector<Routine>& routines);

struct RoutinesText {
  std::vector<Routine> routines;
  bool lost = false;  // the text held what a rewrite would not write back
};
RoutinesText read_routines_text(std::string_view text);

struct RoutineStore {
  // The saved routines, oldest first, and the file, under `lock`.
  std::mutex lock;
  std::vector<Routine> routines;
  StoreFile file;
  // False while saved-steps.json could not be read: `routines` then holds
  // this run's routines only, and nothing is written until the file reads.
  bool file_read = true;

  // Never held together with `lock`.
  std::mutex pending_lock;
  std::optional<Routine> pending;
};

// Reads saved-steps.json at start. Gives the line to show when it cannot be
// read now.
std::optional<std::string> load_routines(RoutineStore& store, std::optional<std::filesystem::path> path);

// Keeps the steps as the routine waiting for Keep; false when they cannot be
// replayed.
bool record_steps(RoutineStore& store, std::string_view app, std::string_view request,
                  const std::vector<nlohmann::json>& steps);

struct KeptRoutine {
  Routine routine;
  bool written = false;  // whether saved-steps.json now holds it
};

// Saves the waiting routine in place of one for the same app and request;
// none when nothing waited.
std::optional<KeptRoutine> keep_pending_steps(RoutineStore& store);
void clear_pending_steps(RoutineStore& store);

std::optional<Routine> find_routine(RoutineStore& store, std::string_view app, std::string_view request);

// Removes the routines of this app and request and writes the file; gives
// whether the file was written.
bool delete_routine(RoutineStore& store, std::string_view app, std::string_view request);

// Drops the waiting routine and every saved one; gives how many were saved
// and whether the file was written.
struct ForgottenRoutines {
  std::size_t count = 0;
  bool written = false;
  // The sentence for kept copies of the file that could not be deleted;
  // empty when they all went.
  std::string copies_left;
};
ForgottenRoutines forget_all_routines(RoutineStore& store);

std::vector<Routine> list_routines(RoutineStore& store);

// Writes saved-steps.json from the list. The caller holds `lock`. Gives
// whether the file was written.
bool save_routines(RoutineStore& store);

}  // namespace sorvel

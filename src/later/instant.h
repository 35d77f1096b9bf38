#pragma once
// Stands in for carrying out instant commands and file actions until they
// are built: a plan runs only as far as its spoken answer, and recycling and
// undo refuse, so no file action is ever kept.
// The issues that build the plan runner and the file actions replace this
// file whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hands/turn.h"
#include "instant/action_record.h"
#include "instant/plan.h"
#include "system/platform.h"

namespace sorvel {

struct InstantState;

// Its reply, its failure sentence, or turn over when the work was cut off.
HandsResult<std::string> run_instant_plan(InstantState& instant, std::uint64_t turn, const InstantPlan& plan);
// What the file-action worker made of a start: it took the work and gives
// its answer, or it refused, with a sentence or without one.
struct FileWork {
  bool taken = false;
  std::optional<std::string> sentence;
};
FileWork undo_chosen_actions(InstantState& instant, const std::vector<std::filesystem::path>& paths);
FileWork undo_last_action(InstantState& instant, const FileActionRecord& record);
std::optional<FileActionRecord> last_file_action(InstantState& instant);
std::optional<Instant> last_instant_time(InstantState& instant);

}  // namespace sorvel

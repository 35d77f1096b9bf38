#pragma once
// Stands in for the file actions until they are built: a file plan, recycling
// and undo refuse, so no file action is ever kept.
// The issue that builds the file actions replaces this file whole.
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

// A `Files` plan, run for the plan runner: its reply, its failure sentence,
// or turn over when the work was cut off.
[[nodiscard]] HandsResult<std::string> run_files_plan(InstantState& instant, std::uint64_t turn,
                                                      const InstantPlan& plan);
// What the file-action worker made of a start: it took the work and gives
// its answer, or it refused, with a sentence or without one.
struct FileWork {
  bool taken = false;
  std::optional<std::string> sentence;
};
FileWork undo_chosen_actions(InstantState& instant, const std::vector<std::filesystem::path>& paths);
FileWork undo_last_action(InstantState& instant, const FileActionRecord& record);
std::optional<FileActionRecord> last_file_action(InstantState& instant);

}  // namespace sorvel

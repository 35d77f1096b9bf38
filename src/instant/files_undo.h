#pragma once
// Taking file actions back: the newest one asked for in words, any recorded
// one picked in the history, and the recycling of what a finished job no
// longer needs. Each goes through the file action runner, and each leaves
// alone what the person changed since.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hands/turn.h"
#include "instant/action_record.h"
#include "instant/actions_op.h"
#include "instant/plan.h"

namespace sorvel {

struct InstantState;

// What the page's file commands made of a start: the work was taken and its
// answer given, or it was refused, with a sentence or (turn over) without.
struct FileWork {
  bool taken = false;
  std::optional<std::string> sentence;
};

// The undo of a recorded action, planned from its record alone: only what
// still looks as it was left, and only what can still be put back. A failure
// is the sentence why nothing is left. `logged` is when the action was
// logged, in seconds since 1970: what it recycled is taken back only from
// among the items recycled by then.
Result<FileOpRequest> plan_record_undo(const FileActionRecord& record, std::optional<std::uint64_t> undoes,
                                       std::optional<std::uint64_t> logged = std::nullopt);

// The page's "undo" of a history record, made at `logged` (the record's
// time, seconds since 1970).
FileWork undo_last_action(InstantState& instant, std::uint64_t turn, const FileActionRecord& record,
                          std::optional<std::uint64_t> logged = std::nullopt);
// The page's "recycle" of a finished job's noted paths.
FileWork undo_chosen_actions(InstantState& instant, std::uint64_t turn,
                             const std::vector<std::filesystem::path>& paths);

// The instant runner's file branch: plans the request on a thread of its
// own (or, for "undo", takes the newest logged action back) and runs it.
HandsResult<std::string> run_files_plan(InstantState& instant, std::uint64_t turn,
                                        const FileRequest& request);
// The same for the plan runner's `Files` plan; any other plan is no file work.
[[nodiscard]] HandsResult<std::string> run_files_plan(InstantState& instant, std::uint64_t turn,
                                                      const InstantPlan& plan);

// Takes the record of the last finished file operation, leaving none.
std::optional<FileActionRecord> last_file_action(InstantState& instant);

}  // namespace sorvel

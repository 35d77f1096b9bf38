#pragma once
// Every file operation of the instant commands and of undo goes through one
// runner: it asks where the operation is risky, makes sure nothing changed
// while it asked, runs the operation on a worker of its own, and keeps what
// was changed for undo and for the history.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hands/turn.h"
#include "instant/actions_op.h"

namespace sorvel {

struct InstantState;

// Its sentence, a failure sentence, or turn over when the person ended the
// turn. The caller has checked that there is a file shell and that no
// operation still runs.
HandsResult<std::string> confirm_and_run_file_op(InstantState& instant, std::uint64_t turn,
                                                 FileOpRequest request);

bool op_needs_confirm(const FileOp& op);

struct UndoCounts {
  std::size_t moved = 0;
  std::size_t recycled = 0;  // recycled and put back
  std::size_t restored = 0;
  bool operator==(const UndoCounts&) const = default;
};
UndoCounts count_undo_items(const FileOp& op);

// The paths whose looks must not change between the question and the run.
std::vector<std::filesystem::path> op_source_paths(const FileOp& op);

// The Confirm question of the operation; none for kinds that never ask.
std::optional<std::string> op_question(const FileOp& op);

// "1 thing", "{} things".
std::string count_text(std::size_t count);

}  // namespace sorvel

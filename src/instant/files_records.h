#pragma once
// What a logged file action still allows: how its paths look now against how
// they looked when it was logged, what of it can still be taken back, and
// the operation and sentence that take it back.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instant/action_record.h"
#include "instant/actions_op.h"

namespace sorvel {

// One look per path, read now, each path's own entry (links not followed).
std::vector<FileLook> take_looks(std::span<const std::filesystem::path> paths);

// The look of an entry whose last write is given as the system's ticks
// (100 ns) since 1601.
FileLook look_of_entry(bool is_folder, std::uint64_t size, std::int64_t write_ticks);

// The looks a record keeps of the change's paths, taken now: each path's own
// entry, but a made folder whose contents the change does not list is looked
// at whole, its time the newest last write of anything in it.
std::vector<FileLook> record_looks(const FileChange& change);

// The change and its record looks taken now.
FileActionRecord finish_undo_record(FileChange change);

// The change with only the "made" files and "changed" pairs that still look
// as logged; `cursor` and `changed` are the caller's and advance with each
// such file, `changed` counting those the person changed since.
FileChange keep_unchanged(const FileChange& change, std::span<const FileLook> logged,
                          std::span<const FileLook> current, std::size_t& cursor, std::size_t& changed);

// The change trimmed to what can still be undone now; none when nothing is.
std::optional<FileChange> still_undoable(const FileChange& change);

// The operation that takes the change back, last change first.
FileOp undo_op(const FileChange& change);

struct UndoPlan {
  std::string sentence;
  FileOp op;
};
UndoPlan plan_undo(const FileChange& change);

// The same kind, lists and paths (as the system compares them).
bool same_action(const FileChange& a, const FileChange& b);

}  // namespace sorvel

#pragma once
// How the paths of a logged change look right now, and the finished undo
// record of a change: undo later goes ahead only for what still looks so.
#include <filesystem>
#include <vector>

#include "instant/action_record.h"

namespace sorvel {

// One look per path, read now and in order; a link is looked at itself,
// never followed.
std::vector<FileLook> take_looks(const std::vector<std::filesystem::path>& paths);

// The change with the looks of every path `action_paths` gives for it.
FileActionRecord finish_undo_record(FileChange change);

}  // namespace sorvel

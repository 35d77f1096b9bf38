#pragma once
// Every data file is written whole: the new content goes to a side file first
// and only a complete, flushed side file is moved over the real one. A reader,
// a crash or a power cut thus finds either the old file or the new one.
#include <filesystem>
#include <string_view>

#include "result.h"

namespace sorvel {

// Creates the missing folders, writes `bytes` to the path with ".new" added,
// flushes it and renames it over `path`. A failure carries the system's own
// words for the step that failed; the real file is then left as it was.
[[nodiscard]] Done save_file_safely(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sorvel

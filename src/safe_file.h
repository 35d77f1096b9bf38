#pragma once
// Every data file is written whole: the new content goes to a side file first
// and only a complete, flushed side file is moved over the real one. A reader,
// a crash or a power cut thus finds either the old file or the new one.
#include <filesystem>
#include <string_view>

#include "result.h"
#include "system/files.h"

namespace sorvel {

// Creates the missing folders, writes `bytes` to the path with ".new" added,
// flushes it and renames it over `path`. A failure carries the system's own
// words for the step that failed; the real file is then left as it was.
// When the rename is refused because another program holds the real file
// open (an indexer, a virus check, a sync tool), it is tried again for about
// a second first.
[[nodiscard]] Done save_file_safely(const std::filesystem::path& path, std::string_view bytes);
// The same, with the kind of the failure, so a caller can tell a file that
// is only held for now.
[[nodiscard]] std::expected<void, FileError> save_file_safely_telling(const std::filesystem::path& path,
                                                                      std::string_view bytes);
// A failure of that kind: another program holds the file for now.
bool held_by_another_program(const FileError& error);

}  // namespace sorvel

#pragma once
// The two questions the job's fences ask of the file system, behind one small
// interface so a model volume in the tests can answer them too.
#include <filesystem>
#include <optional>

#include "system/files.h"

namespace sorvel {

class FileLooks {
 public:
  virtual ~FileLooks() = default;
  // The entry itself, never through a link; none when nothing is there.
  virtual std::optional<EntryLook> look(const std::filesystem::path& path) const = 0;
  // Where the path really lies, in the system's final form; none when it
  // cannot be opened.
  virtual std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) const = 0;
};

// The computer's own file system.
const FileLooks& system_file_looks();

}  // namespace sorvel

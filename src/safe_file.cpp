#include "safe_file.h"

#include <system_error>

#include "system/files.h"

namespace sorvel {

Done save_file_safely(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(error.message());
  }
  // A side file left by an earlier failed save is simply truncated and reused.
  std::filesystem::path side = path;
  side += path_from_utf8(".new");
  // The side file reaches the disk before the rename, so the rename can never
  // expose a file whose bytes are still only in memory.
  if (auto written = write_file_flushed(side, bytes); !written) return written;
  return replace_file(side, path);
}

}  // namespace sorvel

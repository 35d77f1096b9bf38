#include "safe_file.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace sorvel {

namespace {

constexpr int replace_tries = 10;
constexpr auto between_tries = std::chrono::milliseconds(100);

}  // namespace

bool held_by_another_program(const FileError& error) {
  return error.kind == FileError::Kind::Busy || error.kind == FileError::Kind::Denied;
}

std::expected<void, FileError> save_file_safely_telling(const std::filesystem::path& path,
                                                        std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(FileError{FileError::Kind::Other, error.message()});
  }
  // A side file left by an earlier failed save is simply truncated and reused.
  std::filesystem::path side = path;
  side += path_from_utf8(".new");
  // The side file reaches the disk before the rename, so the rename can never
  // expose a file whose bytes are still only in memory.
  if (auto written = write_whole_file(side, bytes); !written) return written;
  std::expected<void, FileError> replaced = replace_file(side, path);
  // A hold on the real file is mostly brief; the side file waits meanwhile.
  for (int tried = 1; !replaced && held_by_another_program(replaced.error()) && tried < replace_tries;
       ++tried) {
    std::this_thread::sleep_for(between_tries);
    replaced = replace_file(side, path);
  }
  return replaced;
}

Done save_file_safely(const std::filesystem::path& path, std::string_view bytes) {
  if (auto saved = save_file_safely_telling(path, bytes); !saved) return fail(saved.error().message);
  return done();
}

}  // namespace sorvel

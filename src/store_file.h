#pragma once
// The one data file behind a store (history.jsonl, memory.md,
// saved-steps.json): read and written whole, and never lost. A file that
// cannot be read now is told from a missing one; a file that holds what the
// store would not write back, or that changed on disk since the store last
// read or wrote it, is first moved aside under a free ".broken" name. The
// owner's lock guards every call.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/files.h"

namespace sorvel {

struct StoreRead {
  enum class Kind { Missing, Read, TooLong, Unreadable };
  Kind kind = Kind::Missing;
  // Read: the whole file. TooLong: its first `limit` bytes.
  std::string bytes;
  // Unreadable: the system's words.
  std::string error;
};

class StoreFile {
 public:
  StoreFile() = default;
  // No path: nothing is read or written, every write succeeds.
  StoreFile(std::optional<std::filesystem::path> path, std::size_t limit)
      : path_(std::move(path)), limit_(limit) {}

  const std::optional<std::filesystem::path>& path() const { return path_; }

  // Reads the file as it is now. A longer file than the limit is due to be
  // kept aside at the next rewrite; a file that reads is not, until the
  // caller finds it held something the rewrite would drop.
  StoreRead read();

  // The last read dropped or cut something that a rewrite would not write
  // back: the next rewrite first keeps the old file aside.
  void keep_copy_before_rewrite() { copy_due_ = true; }

  // Writes the file whole, or deletes it. Before either, the old file is kept
  // aside when that is due or when it changed since it was last read or
  // written; when that move fails nothing is written.
  [[nodiscard]] Done write(std::string_view bytes);
  [[nodiscard]] Done remove();

 private:
  [[nodiscard]] Done keep_aside_when_due();

  std::optional<std::filesystem::path> path_;
  std::size_t limit_ = 0;
  std::optional<FileStamp> stamp_;  // as last read or written; none: no file then
  bool copy_due_ = false;
};

// The one line a store says at start when its file cannot be read now.
std::string unreadable_store_line(std::string_view file_name, std::string_view error);

// Moves the file to the first free name of "<stem>.broken<ext>",
// "<stem>.broken 2<ext>", ... beside it and gives that name.
[[nodiscard]] Result<std::filesystem::path> set_aside_file(const std::filesystem::path& file);

}  // namespace sorvel

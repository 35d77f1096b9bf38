#pragma once
// The one data file behind a store (history.jsonl, memory.md,
// saved-steps.json): read and written whole, and never lost. A file that
// cannot be read now is told from a missing one; a file that holds what the
// store would not write back, or that changed on disk since the store last
// read or wrote it, is first moved aside under a free ".broken" name. A
// write that another program's hold on the file stops is kept and written at
// the next call. The owner's lock guards every call.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // written; when that move fails nothing is written. A write that another
  // program's hold on the file still stops after the retries is kept as the
  // store's content (read() gives it), told once, and written at the next
  // call; it counts as done.
  [[nodiscard]] Done write(std::string_view bytes);
  [[nodiscard]] Done remove();

  // The same as an explicit clear wants them: the file as it is now is not
  // kept aside, since clearing it is the point.
  [[nodiscard]] Done clear_write(std::string_view bytes);
  [[nodiscard]] Done clear_remove();
  // Deletes the copies kept aside beside the file (and a side file that a
  // failed save left), so that nothing cleared stays on the disk; gives those
  // that could not be deleted.
  std::vector<std::filesystem::path> remove_kept_copies();

  // Where the one line goes that says a write waits for the file; none:
  // nobody is told.
  std::function<void(const std::string&)> tell;

 private:
  [[nodiscard]] Done keep_aside_when_due();
  [[nodiscard]] Done save(std::string_view bytes);
  void write_pending();

  std::optional<std::filesystem::path> path_;
  std::size_t limit_ = 0;
  std::optional<FileStamp> stamp_;  // as last read or written; none: no file then
  bool copy_due_ = false;
  // The write that a hold on the file stopped, and whether that was told.
  std::optional<std::string> pending_;
  bool told_ = false;
};

// The one line a store says at start when its file cannot be read now.
std::string unreadable_store_line(std::string_view file_name, std::string_view error);

// Moves the file to the first free name of "<stem>.broken<ext>",
// "<stem>.broken 2<ext>", ... beside it and gives that name.
[[nodiscard]] Result<std::filesystem::path> set_aside_file(const std::filesystem::path& file);

// The line for kept copies that a clear could not delete.
std::string copies_left_sentence(const std::vector<std::filesystem::path>& left);

}  // namespace sorvel

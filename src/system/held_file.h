#pragma once
// A file held open by its handle, so that what is looked at is what is read
// or written. Between a look by name and an open by name another program can
// swap a folder on the way for a link that leads elsewhere; the handle's own
// answers cannot be swapped.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/files.h"

namespace sorvel {

class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The entry itself for reading, a folder too; a link is held as the link,
  // never followed to where it leads.
  [[nodiscard]] static std::expected<HeldFile, FileError> open_entry(const std::filesystem::path& path);
  // A new file where nothing is, for writing; fails with error_kind's words.
  [[nodiscard]] static Result<HeldFile> create_new(const std::filesystem::path& path);

  struct Facts {
    EntryLook::Kind kind = EntryLook::Kind::File;
    std::uint64_t size = 0;
    // The names the file has in its volume: more than one for a hard link.
    std::uint32_t names = 1;
  };
  std::optional<Facts> facts() const;

  // Where what is held really lies, every link on the way resolved, in the
  // system's own final form (on Windows with its \\?\ prefix).
  std::optional<std::filesystem::path> final_path() const;

  // At most `limit` + 1 bytes from the start, as read_file_start gives them.
  [[nodiscard]] std::expected<std::string, FileError> read_start(std::size_t limit) const;
  // Every byte, or error_kind's words.
  [[nodiscard]] Result<void> write(std::string_view bytes);
  // Lets go of the file; a write the system reports only now fails here.
  [[nodiscard]] Result<void> close();
  // Takes the held file away and lets go of it: a file made here that must
  // not stay.
  void remove();

 private:
  // A handle on Windows, a descriptor elsewhere; -1 when nothing is held.
  std::intptr_t handle_ = -1;
  // A link held where the system cannot hold the link itself.
  bool link_ = false;
};

}  // namespace sorvel

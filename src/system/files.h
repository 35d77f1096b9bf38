#pragma once
// The few file operations whose safe form differs between systems: a write
// that reaches the disk before it is trusted, a rename that replaces, and
// removal that never follows a link.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace sorvel {

// Paths are always made from UTF-8 text through these two, never through the
// narrow path constructor (which uses the ANSI code page on Windows).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

struct FileError {
  enum class Kind { NotFound, Busy, Denied, Other };
  Kind kind = Kind::Other;
  std::string message;  // the system's own words, for logs and callers that pass it on
};

// Reads the whole file as bytes. A missing file (or a missing folder on its
// way) is NotFound; every other failure means the file may well be there and
// only cannot be read now, which callers must never take for an empty file.
[[nodiscard]] std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Reads at most `limit` + 1 bytes, so a caller can tell a file longer than
// its limit without reading all of it. Failures as read_whole_file.
[[nodiscard]] std::expected<std::string, FileError> read_file_start(const std::filesystem::path& path,
                                                                    std::size_t limit);

// What tells one version of a file from another without reading it: its size
// and last write time.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool operator==(const FileStamp&) const = default;
};

// None when the file does not exist (or its entry cannot be read).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Moves `from` to `to` only when nothing lies at `to`; fails otherwise.
[[nodiscard]] Result<void> move_file_new_name(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

// Creates or truncates the file, writes every byte and flushes it to the disk.
[[nodiscard]] Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);
// The same, with the kind of a failure for callers that name it.
[[nodiscard]] std::expected<void, FileError> write_whole_file(const std::filesystem::path& path,
                                                              std::string_view bytes);

// Appends the bytes in one write, creating the file when it is missing, so
// the rows of two writers never interleave within one write.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to`, replacing `to` when it exists. Busy or Denied when
// another program holds `to` open without letting it be replaced.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

// Deletes the file only if it holds exactly `content`, as one step where the
// system allows it: nobody can change the file between the look and the
// delete. False when the file was kept (other content, missing, or in use).
bool delete_file_if_holds(const std::filesystem::path& path, std::string_view content);

// Whether the path itself leads somewhere else: a symbolic link or a junction.
// On Windows that is a reparse point whose tag is a name surrogate, or whose
// tag is 0 or cannot be read (Wine shows a Linux link so); other reparse
// points (cloud placeholders, deduplicated files) are ordinary files. A
// missing path is no link.
bool is_link(const std::filesystem::path& path);

// How one entry looks, its own self: a link is told as a link and never
// followed.
struct EntryLook {
  enum class Kind : std::uint8_t { File, Folder, Link };
  Kind kind = Kind::File;
  std::uint64_t size = 0;
  // Last write, in seconds since 1970 (UTC); earlier times read as 0.
  std::int64_t written = 0;
  // The same time as the system's 100-nanosecond ticks since 1601, so a
  // change within one second still tells one version from another.
  std::int64_t write_ticks = 0;
};

// None when nothing is there or the entry cannot be read. Asks about this one
// name only: no pattern in it ever matches another entry.
std::optional<EntryLook> look_without_links(const std::filesystem::path& path);

// Where the path really lies, every link on the way resolved, in the system's
// own final form (on Windows with its \\?\ prefix); none when it cannot be
// opened.
std::optional<std::filesystem::path> final_path_of(const std::filesystem::path& path);

// The short lower-case words for a system error's kind ("entity not found",
// "permission denied", ...), from the system's own code for it.
std::string error_kind(std::uint32_t system_code);

// These fail with error_kind's words. A new file is made only where nothing
// is, so none of them replaces anything but rename_over.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] Result<void> make_one_folder(const std::filesystem::path& path);
// Copies a file to a new one in blocks of `block` bytes through one buffer,
// asking `stop` before each block, and gives the copy the source's last-write
// time. False when stopped; a stopped or failed copy is taken away again.
[[nodiscard]] Result<bool> copy_to_new_file_in_blocks(const std::filesystem::path& from,
                                                      const std::filesystem::path& to, std::size_t block,
                                                      const std::function<bool()>& stop);
[[nodiscard]] Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives `replaced` the bytes of `replacement`, which goes, while the file
// keeps what a rename over it would drop: its creation time, attributes,
// access list and other data streams. What `replaced` held stays under the
// `aside` name, which must be free. All three lie in one folder. A failure
// (error_kind's words) leaves `replaced` under its own name.
[[nodiscard]] Result<void> replace_keeping_file(const std::filesystem::path& replaced,
                                                const std::filesystem::path& replacement,
                                                const std::filesystem::path& aside);

// Removes the folder with everything in it, never entering or deleting
// through a link: the standard library's remove_all follows links on Windows
// and would delete what they lead to. When the folder is a link or holds one
// anywhere inside, nothing is removed and the answer says so.
[[nodiscard]] Done remove_folder_without_links(const std::filesystem::path& folder);

// Removes the folder with everything in it but links: a link is neither
// entered nor deleted (under Wine deleting one deletes what it leads to), so
// it stays, and so do the folders that hold it. True when all of it went.
bool remove_tree_leaving_links(const std::filesystem::path& folder);

}  // namespace sorvel

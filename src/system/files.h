#pragma once
// The few file operations whose safe form differs between systems: a write
// that reaches the disk before it is trusted, and a rename that replaces.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace sorvel {

// Paths are always made from UTF-8 text through these two, never through the
// narrow path constructor (which uses the ANSI code page on Windows).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

struct FileError {
  enum class Kind { NotFound, Busy, Other };
  Kind kind = Kind::Other;
  std::string message;  // the system's own words, for logs and callers that pass it on
};

// Reads the whole file as bytes.
std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file, writes every byte and flushes it to the disk.
Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to`, replacing `to` when it exists.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file only if it holds exactly `content`, as one step where the
// system allows it: nobody can change the file between the look and the
// delete. False when the file was kept (other content, missing, or in use).
bool delete_file_if_holds(const std::filesystem::path& path, std::string_view content);

}  // namespace sorvel

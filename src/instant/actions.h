#pragma once
// Carrying out one file operation. Nothing here ever overwrites: targets must
// be free, new files are made so they cannot replace anything, and whatever
// was done is handed back as a change also when the operation failed or was
// stopped half-way, so it can be logged and taken back.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instant/action_record.h"
#include "instant/actions_op.h"
#include "result.h"
#include "system/images.h"
#include "system/platform.h"

namespace sorvel {

inline constexpr std::string_view stop_sentence = "Stopped. What was done until then can be undone.";

// How pictures are read and written as PNG: the system's codecs, or a test's.
struct PictureCodec {
  std::function<Result<Picture>(std::span<const std::uint8_t>)> decode;
  std::function<Result<std::string>(const Picture&)> encode_png;
};
PictureCodec system_picture_codec();

struct FileOpResult {
  Result<std::string> result;  // the extra text, or the failure sentence
  std::optional<FileChange> change;
};

FileOpResult run_file_op(const FileOp& op, const FileShell& shell, const std::atomic<bool>& stop,
                         const PictureCodec& codec);
inline FileOpResult run_file_op(const FileOp& op, const FileShell& shell, const std::atomic<bool>& stop) {
  return run_file_op(op, shell, stop, system_picture_codec());
}

// `wanted` when nothing is there and it is not taken, else the first of
// "stem 2.ext", "stem 3.ext", ... beside it that is free.
std::filesystem::path unique_path(const std::filesystem::path& wanted,
                                  std::span<const std::filesystem::path> taken);

// "{} is already there." when something stands at the path.
[[nodiscard]] Done check_target_free(const std::filesystem::path& path);

std::string could_not_sentence(std::string_view verb, const std::filesystem::path& path,
                               std::string_view error);

// Copies a file or a folder with all in it to `to`, which must be free;
// appends what it made to `made`. A half-written file never stays.
[[nodiscard]] Done copy_path(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::atomic<bool>& stop, std::vector<std::filesystem::path>& made);

// Makes the file only where nothing is; a half-written one is taken away.
[[nodiscard]] Done create_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Picks the next folder of the list, from its end, that is empty now.
class EmptyFolderCursor {
 public:
  explicit EmptyFolderCursor(std::span<const std::filesystem::path> folders)
      : folders_(folders), next_(folders.size()) {}
  std::optional<std::filesystem::path> next();

 private:
  std::span<const std::filesystem::path> folders_;
  std::size_t next_;
};

// The extension after the last dot, unless that dot begins the name.
std::string path_extension(const std::filesystem::path& path);

}  // namespace sorvel

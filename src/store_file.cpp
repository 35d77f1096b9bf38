#include "store_file.h"

#include <fmt/format.h>

#include <system_error>

#include "safe_file.h"

namespace sorvel {

StoreRead StoreFile::read() {
  if (!path_) return {};
  // The stamp is taken before the bytes: a change in between then shows as a
  // change at the next write (one copy too many), never as none.
  std::optional<FileStamp> stamp = file_stamp(*path_);
  auto bytes = read_file_start(*path_, limit_);
  if (!bytes) {
    if (bytes.error().kind == FileError::Kind::NotFound) {
      stamp_.reset();
      copy_due_ = false;
      return {};
    }
    return {StoreRead::Kind::Unreadable, {}, bytes.error().message};
  }
  stamp_ = stamp;
  // What is due is judged anew from what was read now.
  copy_due_ = false;
  if (bytes->size() > limit_) {
    copy_due_ = true;
    bytes->resize(limit_);
    return {StoreRead::Kind::TooLong, std::move(*bytes), {}};
  }
  return {StoreRead::Kind::Read, std::move(*bytes), {}};
}

Done StoreFile::keep_aside_when_due() {
  const std::optional<FileStamp> now = file_stamp(*path_);
  if (!now) {
    // Nothing there to keep (an entry that cannot even be looked at is
    // left to the write, which then fails on it).
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*path_, error))) {
      copy_due_ = false;
      return done();
    }
  }
  if (!copy_due_ && now == stamp_) return done();
  if (auto moved = set_aside_file(*path_); !moved) return fail(moved.error());
  copy_due_ = false;
  stamp_.reset();
  return done();
}

Done StoreFile::write(std::string_view bytes) {
  if (!path_) return done();
  if (Done kept = keep_aside_when_due(); !kept) return kept;
  if (Done saved = save_file_safely(*path_, bytes); !saved) return saved;
  stamp_ = file_stamp(*path_);
  return done();
}

Done StoreFile::remove() {
  if (!path_) return done();
  if (Done kept = keep_aside_when_due(); !kept) return kept;
  std::error_code error;
  // Only a file is ours to delete; an empty folder in its place would go too.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(*path_, error)))
    return fail("A folder stands in the file's place.");
  std::filesystem::remove(*path_, error);
  if (error) {
    stamp_ = file_stamp(*path_);
    return fail(error.message());
  }
  stamp_.reset();
  return done();
}

std::string unreadable_store_line(std::string_view file_name, std::string_view error) {
  return fmt::format(
      "I could not read {} now ({}), so this run keeps its changes apart and writes them only once the file "
      "reads.",
      file_name, error);
}

Result<std::filesystem::path> set_aside_file(const std::filesystem::path& file) {
  const std::string stem = path_to_utf8(file.stem());
  const std::string ext = path_to_utf8(file.extension());
  std::string last_error;
  for (int n = 1; n < 10000; ++n) {
    std::string name = stem + ".broken";
    if (n > 1) name += " " + std::to_string(n);
    name += ext;
    const std::filesystem::path aside = file.parent_path() / path_from_utf8(name);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    auto moved = move_file_new_name(file, aside);
    if (moved) return aside;
    // Someone took the name in between: try the next one.
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    return fail(moved.error());
  }
  return fail("Every name for a kept copy is taken.");
}

}  // namespace sorvel

#include "store_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "safe_file.h"

namespace sorvel {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The names set_aside_file gives, and the side file of a save.
bool is_kept_copy_name(std::string_view entry, const std::filesystem::path& file) {
  const std::string name = path_to_utf8(file.filename());
  const std::string stem = path_to_utf8(file.stem());
  const std::string ext = path_to_utf8(file.extension());
  if (entry == name + ".new" || entry == stem + ".broken" + ext) return true;
  const std::string numbered = stem + ".broken ";
  if (!entry.starts_with(numbered) || !entry.ends_with(ext) || entry.size() < numbered.size() + ext.size())
    return false;
  return all_digits(entry.substr(numbered.size(), entry.size() - numbered.size() - ext.size()));
}

}  // namespace

StoreRead StoreFile::read() {
  if (!path_) return {};
  write_pending();
  // Still held: the store's own content is the one it could not write yet.
  if (pending_) return {StoreRead::Kind::Read, *pending_, {}};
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

Done StoreFile::save(std::string_view bytes) {
  std::expected<void, FileError> saved = save_file_safely_telling(*path_, bytes);
  if (saved) {
    pending_.reset();
    told_ = false;
    stamp_ = file_stamp(*path_);
    return done();
  }
  if (!held_by_another_program(saved.error())) return fail(saved.error().message);
  // An indexer, a virus check or a sync tool holds it; the change waits here
  // rather than vanish until the store's next write.
  pending_ = std::string(bytes);
  if (!told_ && tell)
    tell(fmt::format("I could not write {} now ({}), so I keep the change and write it at the next chance.",
                     path_to_utf8(path_->filename()), saved.error().message));
  told_ = true;
  return done();
}

void StoreFile::write_pending() {
  if (!pending_) return;
  const std::string bytes = *pending_;
  if (Done kept = keep_aside_when_due(); !kept) return;
  (void)save(bytes);
}

Done StoreFile::write(std::string_view bytes) {
  if (!path_) return done();
  if (Done kept = keep_aside_when_due(); !kept) return kept;
  return save(bytes);
}

Done StoreFile::clear_write(std::string_view bytes) {
  if (!path_) return done();
  copy_due_ = false;
  return save(bytes);
}

Done StoreFile::clear_remove() {
  if (!path_) return done();
  copy_due_ = false;
  stamp_ = file_stamp(*path_);
  return remove();
}

std::vector<std::filesystem::path> StoreFile::remove_kept_copies() {
  std::vector<std::filesystem::path> copies;
  if (!path_) return copies;
  const std::filesystem::path folder = path_->parent_path().empty() ? "." : path_->parent_path();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    // Only a file is a copy; a folder or a link under such a name is not ours.
    if (is_kept_copy_name(path_to_utf8(it->path().filename()), *path_) &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(it->path(), kind_error)))
      copies.push_back(it->path());
  }
  std::vector<std::filesystem::path> left;
  for (const auto& copy : copies) {
    std::error_code removed;
    std::filesystem::remove(copy, removed);
    if (removed) left.push_back(copy);
  }
  return left;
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
  pending_.reset();
  told_ = false;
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

std::string copies_left_sentence(const std::vector<std::filesystem::path>& left) {
  std::string names;
  for (const auto& copy : left) {
    if (!names.empty()) names += ", ";
    names += path_to_utf8(copy.filename());
  }
  return fmt::format("I could not delete {} {}, so a copy of what I cleared is still there.",
                     left.size() == 1 ? "the kept copy" : "the kept copies", names);
}

}  // namespace sorvel

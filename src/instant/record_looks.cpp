#include "instant/record_looks.h"

#include "system/files.h"

namespace sorvel {

std::vector<FileLook> take_looks(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileLook> looks;
  looks.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    std::optional<EntryLook> entry = look_without_links(path);
    if (!entry) {
      looks.push_back(FileLook::missing());
      continue;
    }
    FileLook look;
    look.present = true;
    look.is_folder = entry->kind == EntryLook::Kind::Folder;
    look.size = entry->size;
    // Whole seconds on every system, so two readings of an untouched file
    // always agree; a time before 1970 reads as none.
    if (entry->written > 0) look.modified = static_cast<std::uint64_t>(entry->written) * 1'000'000'000u;
    looks.push_back(look);
  }
  return looks;
}

FileActionRecord finish_undo_record(FileChange change) {
  std::vector<FileLook> looks = take_looks(action_paths(change));
  return FileActionRecord{std::move(change), std::move(looks)};
}

}  // namespace sorvel

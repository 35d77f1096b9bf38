#include "app_run/file_guard.h"

#include <algorithm>
#include <utility>

#include "system/files.h"

namespace sorvel {

void run_file_guard(std::span<const GuardedFile> entries) {
  for (const GuardedFile& entry : entries) delete_file_if_holds(entry.path, entry.content);
}

FileGuard::FileGuard(FileGuard&& other) noexcept : entries_(std::exchange(other.entries_, {})) {}

FileGuard& FileGuard::operator=(FileGuard&& other) noexcept {
  if (this != &other) {
    release();
    entries_ = std::exchange(other.entries_, {});
  }
  return *this;
}

void FileGuard::add(std::filesystem::path path, std::string content) {
  entries_.push_back(GuardedFile{std::move(path), std::move(content)});
}

bool FileGuard::drop_entry(const std::filesystem::path& path) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const GuardedFile& e) { return e.path == path; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void FileGuard::release() {
  run_file_guard(entries_);
  entries_.clear();
}

}  // namespace sorvel

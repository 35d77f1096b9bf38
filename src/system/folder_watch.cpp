#include "system/folder_watch.h"

#include <algorithm>
#include <system_error>

namespace sorvel {

namespace {
thread_local FolderReads* reading_now = nullptr;
}  // namespace

FolderReads::FolderReads(FolderWatch& watch) : watch_(&watch), outer_(reading_now) {
  reading_now = this;
}

FolderReads::~FolderReads() {
  reading_now = outer_;
}

bool FolderReads::watch(const std::filesystem::path& folder, bool contents) {
  const bool known = std::ranges::any_of(watched_, [&](const Watched& w) {
    return w.folder == folder && (w.contents || !contents);
  });
  if (known) return true;
  if (watch_->watch(folder, contents)) {
    watched_.push_back({folder, contents});
    return true;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) blind_ = true;
  return false;
}

bool FolderReads::watch_ancestors(const std::filesystem::path& path) {
  // The answer would depend on the current folder, which nothing watches.
  if (!path.is_absolute()) {
    blind_ = true;
    return false;
  }
  const std::filesystem::path parent = path.parent_path();
  std::filesystem::path folder = path.root_path();
  if (!watch(folder, false)) return false;
  const std::filesystem::path below_root = parent.relative_path();
  for (const std::filesystem::path& part : below_root) {
    if (part.empty()) continue;
    folder /= part;
    if (!watch(folder, false)) return false;
  }
  return true;
}

void note_presence(const std::filesystem::path& path) {
  if (FolderReads* reads = reading_now) (void)reads->watch_ancestors(path);
}

void note_names_in(const std::filesystem::path& path) {
  if (FolderReads* reads = reading_now; reads && reads->watch_ancestors(path)) (void)reads->watch(path, false);
}

void note_contents_of(const std::filesystem::path& path) {
  FolderReads* reads = reading_now;
  if (!reads) return;
  const std::filesystem::path parent = path.parent_path();
  if (reads->watch_ancestors(parent)) (void)reads->watch(parent, true);
}

}  // namespace sorvel

#include "system/folder_watch.h"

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

bool FolderReads::watch(const std::filesystem::path& folder, WatchFor what) {
  const auto [it, first] = seen_.try_emplace(folder.native(), Seen{what, false});
  if (!first && it->second.what >= what) return it->second.there;
  it->second = {what, watch_->watch(folder, what)};
  if (it->second.there) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) blind_ = true;
  return false;
}

bool FolderReads::watch_ancestors(const std::filesystem::path& path, WatchFor parent_for) {
  // The answer would depend on the current folder, which nothing watches.
  if (!path.is_absolute()) {
    blind_ = true;
    return false;
  }
  const std::filesystem::path parent = path.parent_path();
  // A folder is asked for only after every folder above it.
  if (const auto known = seen_.find(parent.native());
      known != seen_.end() && known->second.what >= parent_for)
    return known->second.there;
  std::filesystem::path folder = path.root_path();
  const auto what = [&] { return folder == parent ? parent_for : WatchFor::Folders; };
  if (!watch(folder, what())) return false;
  for (const std::filesystem::path& part : parent.relative_path()) {
    if (part.empty()) continue;
    folder /= part;
    if (!watch(folder, what())) return false;
  }
  return true;
}

void note_presence(const std::filesystem::path& path) {
  if (FolderReads* reads = reading_now) (void)reads->watch_ancestors(path, WatchFor::Names);
}

void note_names_in(const std::filesystem::path& path) {
  if (FolderReads* reads = reading_now; reads && reads->watch_ancestors(path, WatchFor::Names))
    (void)reads->watch(path, WatchFor::Names);
}

void note_contents_of(const std::filesystem::path& path) {
  if (FolderReads* reads = reading_now) (void)reads->watch_ancestors(path, WatchFor::Contents);
}

}  // namespace sorvel

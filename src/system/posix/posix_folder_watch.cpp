// What the host tests need of the operating system itself; never a product.
// Folder watches by inotify, one descriptor for all of them, dropped as the
// Windows ones are.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "system/folder_watch.h"

namespace sorvel {

namespace {

bool is_within(const std::filesystem::path& folder, const std::filesystem::path& outer) {
  const auto [left, right] = std::mismatch(folder.begin(), folder.end(), outer.begin(), outer.end());
  return right == outer.end();
}

class InotifyFolderWatch final : public FolderWatch {
 public:
  InotifyFolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~InotifyFolderWatch() override {
    if (fd_ >= 0) close(fd_);
  }
  InotifyFolderWatch(const InotifyFolderWatch&) = delete;
  InotifyFolderWatch& operator=(const InotifyFolderWatch&) = delete;

  bool watch(const std::filesystem::path& folder, WatchFor what) override {
    if (fd_ < 0) return false;
    for (const auto& [wd, w] : watches_)
      if (w.folder.native() == folder.native() && w.what >= what) return true;
    std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;
    if (what == WatchFor::Contents) mask |= IN_MODIFY | IN_CLOSE_WRITE;
    const int wd = inotify_add_watch(fd_, folder.c_str(), mask);
    if (wd < 0) return false;
    Watch& w = watches_[wd];
    if (w.folder.empty() || w.what < what) w = {folder, what};
    return true;
  }

  bool changed() override {
    if (fd_ < 0) return true;
    std::vector<std::filesystem::path> signalled;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.mask & IN_Q_OVERFLOW) {
          forget_all();
          return true;
        }
        const auto found = watches_.find(event.wd);
        if (found == watches_.end()) continue;
        // A folders-only watch hears of files too; they are not its news.
        if (found->second.what == WatchFor::Folders && !(event.mask & (IN_ISDIR | IN_IGNORED))) continue;
        signalled.push_back(found->second.folder);
      }
    }
    if (signalled.empty()) return false;
    for (auto it = watches_.begin(); it != watches_.end();) {
      const bool drop = std::ranges::any_of(
          signalled, [&](const std::filesystem::path& s) { return is_within(it->second.folder, s); });
      if (drop) {
        inotify_rm_watch(fd_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
    return true;
  }

  std::size_t count() const override { return watches_.size(); }

 private:
  struct Watch {
    std::filesystem::path folder;
    WatchFor what = WatchFor::Folders;
  };
  void forget_all() {
    for (const auto& [wd, w] : watches_) inotify_rm_watch(fd_, wd);
    watches_.clear();
  }

  int fd_;
  std::map<int, Watch> watches_;
};

}  // namespace

std::unique_ptr<FolderWatch> make_folder_watch() {
  return std::make_unique<InotifyFolderWatch>();
}

}  // namespace sorvel

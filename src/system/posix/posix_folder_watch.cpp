// What the host tests need of the operating system itself; never a product.
// Folder watches by inotify, one descriptor for all of them.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "system/folder_watch.h"

namespace sorvel {

namespace {

class InotifyFolderWatch final : public FolderWatch {
 public:
  InotifyFolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~InotifyFolderWatch() override {
    if (fd_ >= 0) close(fd_);
  }
  InotifyFolderWatch(const InotifyFolderWatch&) = delete;
  InotifyFolderWatch& operator=(const InotifyFolderWatch&) = delete;

  bool watch(const std::filesystem::path& folder, bool contents) override {
    if (fd_ < 0) return false;
    std::uint32_t what = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;
    if (contents) what |= IN_MODIFY | IN_CLOSE_WRITE;
    return inotify_add_watch(fd_, folder.c_str(), what) >= 0;
  }

  bool changed() override {
    if (fd_ < 0) return true;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        any = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return any || (got < 0 && errno != EAGAIN);
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FolderWatch> make_folder_watch() {
  return std::make_unique<InotifyFolderWatch>();
}

}  // namespace sorvel

// Folder watches as change notifications, one handle a folder; a poll asks
// all of them with one wait per 64 handles and no time to wait.
#include "system/folder_watch.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

// A change notification handle, closed its own way.
class ChangeNotice {
 public:
  explicit ChangeNotice(HANDLE h) : h_(h) {}
  ChangeNotice(const ChangeNotice&) = delete;
  ChangeNotice& operator=(const ChangeNotice&) = delete;
  ChangeNotice(ChangeNotice&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  ChangeNotice& operator=(ChangeNotice&&) = delete;
  ~ChangeNotice() {
    if (h_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class WindowsFolderWatch final : public FolderWatch {
 public:
  bool watch(const std::filesystem::path& folder, bool contents) override {
    DWORD what = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
    if (contents) what |= FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
    HANDLE h = FindFirstChangeNotificationW(folder.c_str(), FALSE, what);
    if (h == INVALID_HANDLE_VALUE) return false;
    notices_.emplace_back(h);
    handles_.push_back(h);
    return true;
  }

  bool changed() override {
    if (broken_) return true;
    bool any = false;
    for (std::size_t start = 0; start < handles_.size(); start += MAXIMUM_WAIT_OBJECTS) {
      const std::size_t end = std::min(handles_.size(), start + MAXIMUM_WAIT_OBJECTS);
      // A wait names only the first signalled handle, so the ones after it
      // are asked again: each must be armed anew before the answer is.
      for (std::size_t next = start; next < end;) {
        const DWORD count = static_cast<DWORD>(end - next);
        const DWORD got = WaitForMultipleObjects(count, handles_.data() + next, FALSE, 0);
        if (got == WAIT_TIMEOUT) break;
        if (got >= WAIT_OBJECT_0 + count) {
          broken_ = true;
          return true;
        }
        const std::size_t signalled = next + (got - WAIT_OBJECT_0);
        // A watch that cannot be armed again sees nothing more: from then
        // on every ask says changed.
        if (!FindNextChangeNotification(handles_[signalled])) broken_ = true;
        any = true;
        next = signalled + 1;
      }
    }
    return any || broken_;
  }

 private:
  std::vector<ChangeNotice> notices_;
  std::vector<HANDLE> handles_;  // the same, side by side for the waits
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<FolderWatch> make_folder_watch() {
  return std::make_unique<WindowsFolderWatch>();
}

}  // namespace sorvel

// Folder watches as change notifications, one handle a folder; a poll asks
// all of them with one wait per 64 handles and no time to wait.
#include "system/folder_watch.h"

#include <windows.h>

#include <algorithm>
#include <memory>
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
  ~ChangeNotice() { FindCloseChangeNotification(h_); }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Names on Windows are one name in any letter case, so one folder reached
// by two spellings must still fall with its changed parent.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

bool is_within(const std::filesystem::path& folder, const std::filesystem::path& outer) {
  const auto [left, right] = std::mismatch(folder.begin(), folder.end(), outer.begin(), outer.end(), same_name);
  return right == outer.end();
}

class WindowsFolderWatch final : public FolderWatch {
 public:
  bool watch(const std::filesystem::path& folder, WatchFor what) override {
    const auto same =
        std::ranges::find_if(watches_, [&](const Watch& w) { return w.folder.native() == folder.native(); });
    if (same != watches_.end() && same->what >= what) return true;
    DWORD flags = FILE_NOTIFY_CHANGE_DIR_NAME;
    if (what != WatchFor::Folders) flags |= FILE_NOTIFY_CHANGE_FILE_NAME;
    if (what == WatchFor::Contents) flags |= FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
    HANDLE h = FindFirstChangeNotificationW(folder.c_str(), FALSE, flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The new watch is armed before the weaker one goes, so nothing falls
    // between them.
    if (same != watches_.end()) {
      same->what = what;
      same->notice = std::make_unique<ChangeNotice>(h);
    } else {
      watches_.push_back({folder, what, std::make_unique<ChangeNotice>(h)});
    }
    return true;
  }

  bool changed() override {
    std::vector<HANDLE> handles;
    handles.reserve(watches_.size());
    for (const Watch& w : watches_) handles.push_back(w.notice->get());
    std::vector<std::filesystem::path> signalled;
    for (std::size_t start = 0; start < handles.size(); start += MAXIMUM_WAIT_OBJECTS) {
      const std::size_t end = std::min(handles.size(), start + MAXIMUM_WAIT_OBJECTS);
      // A wait names only the first signalled handle, so the ones after it
      // are asked again.
      for (std::size_t next = start; next < end;) {
        const DWORD count = static_cast<DWORD>(end - next);
        const DWORD got = WaitForMultipleObjects(count, handles.data() + next, FALSE, 0);
        if (got == WAIT_TIMEOUT) break;
        if (got >= WAIT_OBJECT_0 + count) {
          // The waits themselves failed: nothing is known, so every watch
          // starts again.
          watches_.clear();
          return true;
        }
        const std::size_t index = next + (got - WAIT_OBJECT_0);
        signalled.push_back(watches_[index].folder);
        next = index + 1;
      }
    }
    if (signalled.empty()) return false;
    std::erase_if(watches_, [&](const Watch& w) {
      return std::ranges::any_of(signalled,
                                 [&](const std::filesystem::path& s) { return is_within(w.folder, s); });
    });
    return true;
  }

  std::size_t count() const override { return watches_.size(); }

 private:
  struct Watch {
    std::filesystem::path folder;
    WatchFor what;
    std::unique_ptr<ChangeNotice> notice;
  };
  std::vector<Watch> watches_;
};

}  // namespace

std::unique_ptr<FolderWatch> make_folder_watch() {
  return std::make_unique<WindowsFolderWatch>();
}

}  // namespace sorvel

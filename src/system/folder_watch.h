#pragma once
// Change notices on folders, so an answer worked out from files can be kept
// until something in the folders it read changes, whoever changed it. Each
// watch sees a folder's own entries, not its subfolders' contents.
#include <filesystem>
#include <memory>
#include <vector>

namespace sorvel {

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Starts watching the folder's entries: their names (files and folders
  // made, removed or renamed) and, with `contents`, their sizes and last
  // writes too. False when the folder cannot be watched (it does not exist,
  // or the system refuses, as a network folder may).
  [[nodiscard]] virtual bool watch(const std::filesystem::path& folder, bool contents) = 0;
  // Whether anything changed in a watched folder since its watch began or
  // since the last call. Every watch that saw a change is armed again before
  // this returns, so whatever changes after the call is told by the next.
  virtual bool changed() = 0;
};

// The system's own watch: change notifications on Windows, inotify for the
// host build's tests.
std::unique_ptr<FolderWatch> make_folder_watch();

// While one lives, this thread's looks at the disk that note themselves
// (below) are told to its FolderWatch, so a change that would alter what was
// seen is told too. Each folder is watched before anything in it is looked
// at, so nothing that changes in between is missed; a folder on the way that
// does not exist yet is stood for by the nearest one that does, since making
// it is a change there.
class FolderReads {
 public:
  explicit FolderReads(FolderWatch& watch);
  ~FolderReads();
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  // A look could not be watched (a folder that exists refused, or a
  // relative path): what was seen must be looked at anew each time.
  bool blind() const { return blind_; }

 private:
  friend void note_presence(const std::filesystem::path& path);
  friend void note_names_in(const std::filesystem::path& path);
  friend void note_contents_of(const std::filesystem::path& path);
  struct Watched {
    std::filesystem::path folder;
    bool contents;
  };
  // Watches `folder` if it exists; false when it does not.
  bool watch(const std::filesystem::path& folder, bool contents);
  // Watches the names of every folder from the root down to `path`'s
  // parent; false when one of them does not exist.
  bool watch_ancestors(const std::filesystem::path& path);

  FolderWatch* watch_;
  std::vector<Watched> watched_;
  bool blind_ = false;
  FolderReads* outer_;
};

// What is about to be looked at, for the thread's FolderReads; nothing when
// there is none. Whether `path` exists and what it is:
void note_presence(const std::filesystem::path& path);
// ... and the names inside the folder `path`:
void note_names_in(const std::filesystem::path& path);
// ... and what the file `path` holds:
void note_contents_of(const std::filesystem::path& path);

}  // namespace sorvel

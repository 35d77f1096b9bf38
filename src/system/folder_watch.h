#pragma once
// Change notices on folders, so an answer worked out from files can be kept
// until something in the folders it read changes, whoever changed it. Each
// watch sees a folder's own entries, not its subfolders' contents.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <unordered_map>

namespace sorvel {

// What a watch on a folder sees of its entries.
enum class WatchFor {
  Folders,   // folders made, removed or renamed
  Names,     // files and folders made, removed or renamed
  Contents,  // that, and files' sizes and last writes
};

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Starts watching the folder, or keeps the watch it has on it already.
  // False when the folder cannot be watched (it does not exist, or the
  // system refuses, as a network folder may).
  [[nodiscard]] virtual bool watch(const std::filesystem::path& folder, WatchFor what) = 0;
  // Whether anything changed in a watched folder since its watch began or
  // since the last call. A watch that saw a change is dropped, and with it
  // every watch on a folder below (a renamed folder takes its watches with
  // it): whoever heard the change watches again what it reads before
  // reading it, so nothing that changes after this call is missed.
  virtual bool changed() = 0;
  // How many folders are watched.
  virtual std::size_t count() const = 0;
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
  // Watches `folder` if it exists; false when it does not.
  bool watch(const std::filesystem::path& folder, WatchFor what);
  // Watches the folders from the root down to `path`'s parent, the parent
  // for `parent_for` and those above for their folders only; false when one
  // of them does not exist.
  bool watch_ancestors(const std::filesystem::path& path, WatchFor parent_for);

  struct Seen {
    WatchFor what;
    bool there;
  };

  FolderWatch* watch_;
  // Every folder asked for so far, so each later look at the same folder
  // (most look in a few) costs one search.
  std::unordered_map<std::filesystem::path::string_type, Seen> seen_;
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

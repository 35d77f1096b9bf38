#pragma once
// What each kind of folder watch tells and what it does not, for the
// system's watch on Windows and for the host tests' own: each case makes a
// folder, watches it, makes one change, and says whether it must be told.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "system/files.h"
#include "system/folder_watch.h"

namespace sorvel::testing {

struct FolderWatchCase {
  const char* change;
  WatchFor what;
  std::function<void(const std::filesystem::path& folder)> make;
  bool told;
};

inline void append_to(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::app);
  out << text;
}

// Each folder starts with a file "a.txt" and a folder "sub" in it.
inline const FolderWatchCase folder_watch_cases[] = {
    {"a file made, watching folders", WatchFor::Folders,
     [](const std::filesystem::path& f) { (void)write_whole_file(f / "new.txt", "x"); }, false},
    {"a file removed, watching folders", WatchFor::Folders,
     [](const std::filesystem::path& f) { std::filesystem::remove(f / "a.txt"); }, false},
    {"a folder made, watching folders", WatchFor::Folders,
     [](const std::filesystem::path& f) { std::filesystem::create_directory(f / "new"); }, true},
    {"a folder renamed, watching folders", WatchFor::Folders,
     [](const std::filesystem::path& f) { std::filesystem::rename(f / "sub", f / "sub2"); }, true},
    {"a file written, watching names", WatchFor::Names,
     [](const std::filesystem::path& f) { append_to(f / "a.txt", "more"); }, false},
    {"a file made, watching names", WatchFor::Names,
     [](const std::filesystem::path& f) { (void)write_whole_file(f / "new.txt", "x"); }, true},
    {"a file renamed, watching names", WatchFor::Names,
     [](const std::filesystem::path& f) { std::filesystem::rename(f / "a.txt", f / "b.txt"); }, true},
    {"a folder removed, watching names", WatchFor::Names,
     [](const std::filesystem::path& f) { std::filesystem::remove(f / "sub"); }, true},
    {"a file written, watching contents", WatchFor::Contents,
     [](const std::filesystem::path& f) { append_to(f / "a.txt", "more"); }, true},
    {"a file in a subfolder made, watching contents", WatchFor::Contents,
     [](const std::filesystem::path& f) { (void)write_whole_file(f / "sub" / "deep.txt", "x"); }, false},
};

// Whether the watch tells of a change within a few seconds; a notice may
// reach the watch a moment after the change under Wine.
inline bool told_soon(FolderWatch& watch, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (watch.changed()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace sorvel::testing

#pragma once
// The files an app run wrote for others to read (the door files), each with
// the exact text written. At the end of the run a file is deleted only while
// it still holds that text: a file that the person or a later copy of Sorvel
// rewrote in the meantime belongs to them now.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sorvel {

struct GuardedFile {
  std::filesystem::path path;
  std::string content;
};

// For each entry in order: deletes the file when it reads back exactly as
// the entry's content. Unreadable, changed or undeletable files stay; nothing
// is reported.
void run_file_guard(std::span<const GuardedFile> entries);

class FileGuard {
 public:
  FileGuard() = default;
  ~FileGuard() { release(); }
  FileGuard(FileGuard&& other) noexcept;
  FileGuard& operator=(FileGuard&& other) noexcept;
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  void add(std::filesystem::path path, std::string content);
  // Forgets the entry of that path without touching the file; false when
  // there was none.
  bool drop_entry(const std::filesystem::path& path);
  // Runs the guard over every entry now and forgets them all.
  void release();

  const std::vector<GuardedFile>& entries() const { return entries_; }

 private:
  std::vector<GuardedFile> entries_;
};

}  // namespace sorvel

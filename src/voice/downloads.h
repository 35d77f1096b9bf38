#pragma once
// Fetching the hearing models and the voice files: one routine streams a file
// into a ".part" beside its target, checks its size and SHA-256 on the way,
// and only then renames it into place, so a file a download wrote has always
// passed both checks. A process-wide table tells the window page how each
// download goes and lets it stop one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// One file to fetch: where from, how long, and its SHA-256 as 64 lowercase
// hexadecimal digits. An empty address or digest means it cannot be fetched.
struct DownloadFile {
  std::string address;
  std::uint64_t size = 0;
  std::string digest;
};

enum class VoiceFolderKind : std::uint8_t { Voice, Whisper };

// One archive of the voice files, or (without an inner folder) one plain file.
struct VoiceArchive {
  DownloadFile file;
  std::vector<std::string> files;
  std::optional<std::string> inner_folder;
  VoiceFolderKind destination = VoiceFolderKind::Voice;
};

// Where everything Sorvel fetches comes from. The product uses the built-in
// one; tests name their own loopback server and files.
struct DownloadCatalogue {
  std::map<std::string, DownloadFile, std::less<>> models;  // by hearing model key
  std::vector<VoiceArchive> archives;                       // in the order they are fetched
};

const DownloadCatalogue& built_in_catalogue();

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct DownloadSnapshot {
  std::optional<std::string> problem;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const DownloadSnapshot&) const = default;
};

// The downloads by name (a hearing model's key, or "voice-files"). An entry
// without a problem is a running download; a failed one keeps its sentence
// until the same name starts again; a finished one is gone. The lock is held
// only for lookups and updates.
class DownloadProgress {
 public:
  // Another running download that keeps this one from starting, and what the
  // person is told then.
  struct Blocker {
    std::string name;
    std::string sentence;
  };

  // Checks the blockers and whether `name` runs, and puts in its fresh entry,
  // under one hold of the lock, so two starts can never both pass.
  [[nodiscard]] Result<StopFlag> begin(const std::string& name, std::uint64_t total,
                                       const std::vector<Blocker>& blockers);
  // Removes the entry on success, else keeps the sentence as its problem.
  void end(const std::string& name, const Done& outcome);

  void stop_download(const std::string& name);
  std::optional<DownloadSnapshot> download_progress(const std::string& name) const;
  bool is_downloading(const std::string& name) const;
  void note_download_progress(const std::string& name, std::uint64_t bytes);

 private:
  struct Entry {
    DownloadSnapshot shown;
    StopFlag stop;
  };
  mutable std::mutex lock_;
  std::map<std::string, Entry, std::less<>> entries_;
};

using DownloadTable = std::shared_ptr<DownloadProgress>;

// The one table of the running program.
const DownloadTable& download_table();

// How long the exchange may wait; tests shorten the wait for a stalled body.
struct DownloadLimits {
  std::chrono::milliseconds connect{20'000};
  std::chrono::milliseconds idle{20'000};
};

// Fetches one file to `target` through "<target's stem>.part". The progress
// callback gets the bytes of this file received so far; `expected_size` 0
// compares no size.
[[nodiscard]] Done download_model(const std::string& address, const std::filesystem::path& target,
                                  std::uint64_t expected_size, const std::string& expected_digest,
                                  const std::atomic<bool>& stop,
                                  const std::function<void(std::uint64_t)>& progress,
                                  const DownloadLimits& limits = {});

// Starts a built-in hearing model's download on a thread of its own.
[[nodiscard]] Done start_hearing_model_download(const PlatformPtr& platform,
                                                const DownloadCatalogue& catalogue,
                                                const DownloadTable& table, const std::string& key,
                                                const DownloadLimits& limits = {});

}  // namespace sorvel

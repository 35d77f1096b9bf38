#pragma once
// The parts of the shell's file actions that are plain rules over text and
// bytes: reading what the selection scripts print, the known folders' value
// names, and the Recycle Bin's index files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The value under Explorer's User Shell Folders key that holds the folder.
std::string_view known_folder_value_name(KnownFolder folder);

// Judges what a selection script printed: an empty line opens each tab's
// list, so two or more mean several tabs have a selection; only absolute paths
// of things that exist are kept, in order.
[[nodiscard]] Result<std::vector<std::filesystem::path>> selection_from_output(
    std::string_view output, const std::function<bool(const std::filesystem::path&)>& exists);

// Full paths only: a relative path or a wildcard refuses the whole list.
[[nodiscard]] Done check_recyclable(const std::vector<std::filesystem::path>& paths);

// What a Recycle Bin index file ("$I...") tells of its item.
struct RecycleIndex {
  std::uint64_t deleted = 0;  // a Windows file time
  std::string path;           // the item's former full path, UTF-8
};

// None for a damaged or unknown index file.
std::optional<RecycleIndex> parse_recycle_index(std::string_view bytes);

// Where a path that a recycle took away went, as its drive's bin tells.
enum class BinFind : std::uint8_t {
  InBin,       // this account's bin on that drive names it, recycled just now
  NotInBin,    // that bin is there and names no such item
  CannotTell,  // no such bin to look in (a share, a drive without one, Wine)
};

// What one shell delete to the Recycle Bin did.
struct RecycleReport {
  bool shell_failed = false;  // an error code, or a part aborted (a "no" to Windows' own question)
  std::size_t left = 0;       // paths still there afterwards
  std::vector<BinFind> gone;  // one for each path that went
  // The items in all the bins, before and after; none when not known.
  std::optional<std::uint64_t> items_before, items_after;
};

// Done only when everything reached a Recycle Bin: a delete for good, which
// Windows may do after asking the person, is never told as a move there.
[[nodiscard]] Done judge_recycle(const RecycleReport& report);

struct RecycleCandidate {
  std::filesystem::path index;
  std::filesystem::path item;
  std::uint64_t deleted = 0;
};

// The newest candidate, of those recycled at or before `recycled_by` when it
// is given; of equal times, the one met later.
std::optional<RecycleCandidate> newest_candidate(const std::vector<RecycleCandidate>& candidates,
                                                 std::optional<std::uint64_t> recycled_by);

// The Windows file time of a time in seconds since 1970, with the seconds
// that a time rounded down to whole seconds may lack: what Sorvel recycled
// before a moment it logged was recycled at or before this.
std::uint64_t recycled_by_time(std::uint64_t unix_seconds);

}  // namespace sorvel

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

struct RecycleCandidate {
  std::filesystem::path index;
  std::filesystem::path item;
  std::uint64_t deleted = 0;
};

// The newest candidate; of equal times, the one met later.
std::optional<RecycleCandidate> newest_candidate(const std::vector<RecycleCandidate>& candidates);

}  // namespace sorvel

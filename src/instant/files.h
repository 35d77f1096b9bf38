#pragma once
// File helpers of the instant commands.
#include <filesystem>
#include <optional>
#include <string>

namespace sorvel {

// The first shortcut (".lnk" in any letter case, not a bare ".lnk") whose
// name without the extension, lower-cased, is `wanted`, searched depth first
// in listing order from `folder` (depth 0) down to four folder levels below
// it; linked folders are never entered. The caller lower-cases `wanted`.
std::optional<std::filesystem::path> walk_folder_files(const std::filesystem::path& folder,
                                                       const std::string& wanted, int depth);

}  // namespace sorvel

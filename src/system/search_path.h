#pragma once
// Finding a program in the folders of PATH, by Windows' rules whatever system
// the code runs on.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// The folders of a PATH text: split at semicolons, a double-quoted stretch
// keeping its semicolons (the quotes themselves dropped). Empty entries stay.
std::vector<std::string> split_search_path(std::string_view text);

// What `pick` gives for the first absolute folder of PATH for which it gives
// anything, or none. Relative entries such as "." are never searched.
std::optional<std::filesystem::path> first_on_path(
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)>& pick);

// Whether the path names a file (links followed): a folder does not count.
bool is_file_on_path(const std::filesystem::path& path);

// The first "<name>.exe" that is a file (links followed) in an absolute folder
// of PATH, or none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace sorvel

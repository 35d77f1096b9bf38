#pragma once
// Finding a program in the folders of PATH, by Windows' rules whatever system
// the code runs on.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// The folders of a PATH text: split at semicolons, a double-quoted stretch
// keeping its semicolons (the quotes themselves dropped). Empty entries stay.
std::vector<std::string> split_search_path(std::string_view text);

// The first "<name>.exe" that is a file (links followed) in an absolute folder
// of PATH, or none. Relative entries such as "." are never searched.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace sorvel

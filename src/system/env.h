#pragma once
// Environment variables as text. A variable whose value is not valid Unicode
// counts as unset, so no caller ever sees replacement characters from it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

std::optional<std::string> env_var(std::string_view name);

// The current user's profile folder as the system reports it (not from the
// environment); none when it does not say.
std::optional<std::filesystem::path> system_profile_folder();

}  // namespace sorvel

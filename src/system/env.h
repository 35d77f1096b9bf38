#pragma once
// Environment variables as text. A variable whose value is not valid Unicode
// counts as unset, so no caller ever sees replacement characters from it.
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

std::optional<std::string> env_var(std::string_view name);

}  // namespace sorvel

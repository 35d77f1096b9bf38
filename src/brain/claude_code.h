#pragma once
// The Claude Code brain: a claude child per session.
#include <filesystem>
#include <optional>

namespace sorvel {

// claude.exe on the search path, else in the home folder's .local\bin; none
// when neither holds it. It is never run here.
std::optional<std::filesystem::path> find_claude_exe();

}  // namespace sorvel

#include "brain/claude_code.h"

#include "system/env.h"
#include "system/files.h"
#include "system/search_path.h"

namespace sorvel {

std::optional<std::filesystem::path> find_claude_exe() {
  if (auto on_path = find_on_path("claude")) return on_path;
  std::optional<std::filesystem::path> home;
  if (auto profile = env_var("USERPROFILE"); profile && !profile->empty()) {
    home = path_from_utf8(*profile);
  } else {
    home = system_profile_folder();
  }
  if (!home) return std::nullopt;
  std::filesystem::path program =
      *home / path_from_utf8(".local") / path_from_utf8("bin") / path_from_utf8("claude.exe");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec) || is_link(program)) return std::nullopt;
  return program;
}

}  // namespace sorvel

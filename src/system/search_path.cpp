#include "system/search_path.h"

#include "system/env.h"
#include "system/files.h"
#include "system/folder_watch.h"

namespace sorvel {

std::vector<std::string> split_search_path(std::string_view text) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::optional<std::filesystem::path> first_on_path(
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)>& pick) {
  auto path = env_var("PATH");
  if (!path) return std::nullopt;
  for (const std::string& entry : split_search_path(*path)) {
    const std::filesystem::path folder = path_from_utf8(entry);
    // A relative entry would make the answer depend on the current folder.
    if (entry.empty() || !folder.is_absolute()) continue;
    if (std::optional<std::filesystem::path> found = pick(folder)) return found;
  }
  return std::nullopt;
}

bool is_file_on_path(const std::filesystem::path& path) {
  note_presence(path);
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const std::filesystem::path file = path_from_utf8(std::string(name) + ".exe");
  return first_on_path([&](const std::filesystem::path& folder) -> std::optional<std::filesystem::path> {
    std::filesystem::path candidate = folder / file;
    if (is_file_on_path(candidate)) return candidate;
    return std::nullopt;
  });
}

}  // namespace sorvel

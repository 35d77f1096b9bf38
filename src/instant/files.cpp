#include "instant/files.h"

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr int deepest_level = 4;

bool is_shortcut_extension(std::string_view ext) {
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'l' && lower(ext[1]) == 'n' && lower(ext[2]) == 'k';
}

}  // namespace

std::optional<std::filesystem::path> walk_folder_files(const std::filesystem::path& folder,
                                                       const std::string& wanted, int depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path& path = it->path();
    std::error_code kind_ec;
    if (it->is_directory(kind_ec) && !is_link(path)) {
      if (depth < deepest_level) {
        if (auto found = walk_folder_files(path, wanted, depth + 1)) return found;
      }
      continue;
    }
    const std::string name = path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 ||
        !is_shortcut_extension(std::string_view(name).substr(dot + 1)))
      continue;
    if (to_lower(std::string_view(name).substr(0, dot)) == wanted) return path;
  }
  return std::nullopt;
}

}  // namespace sorvel

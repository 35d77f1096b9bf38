#include "brain/local_model.h"

#include <fmt/format.h>

#include <vector>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

Result<LocalModelFiles> find_local_model_files(const std::filesystem::path& path) {
  const std::string given = path_to_utf8(path);
  std::error_code ec;
  const bool named_file = !std::filesystem::is_directory(path, ec);
  if (named_file && !std::filesystem::is_regular_file(path, ec))
    return fail(fmt::format("There is no model at {}.", given));
  const std::filesystem::path folder = named_file ? path.parent_path() : path;

  std::vector<std::filesystem::path> models, projectors;
  std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) return fail(fmt::format("I cannot read {}.", path_to_utf8(folder)));
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("I cannot read {}.", path_to_utf8(folder)));
    const std::string raw = path_to_utf8(it->path().filename());
    if (!is_valid_utf8(raw)) continue;
    const std::string name = ascii_lower(raw);
    if (!name.ends_with(".gguf")) continue;
    if (name.starts_with("mmproj")) {
      projectors.push_back(it->path());
    } else if (name.find("-of-") == std::string::npos || name.find("-00001-of-") != std::string::npos) {
      // A later part of a split model is covered by its first part.
      models.push_back(it->path());
    }
  }
  LocalModelFiles files;
  if (named_file) {
    files.model = path;
  } else if (models.size() == 1) {
    files.model = models.front();
  } else {
    return fail(fmt::format("{} has {} models. Name one .gguf file.", given, models.size()));
  }
  if (projectors.size() == 1) files.projector = projectors.front();
  return files;
}

bool child_owns_listener(const ListenerOwner& owner, std::uint16_t port, std::uint32_t child_process_id) {
  const std::optional<std::uint32_t> found = owner ? owner(port) : std::nullopt;
  return !found || *found == child_process_id;
}

}  // namespace sorvel

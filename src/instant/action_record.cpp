#include "instant/action_record.h"

#include <cwctype>
#include <span>

#include "system/files.h"

namespace sorvel {

namespace {

using Kind = FileChange::Kind;

const char* kind_word(Kind kind) {
  switch (kind) {
    case Kind::Back:
      return "back";
    case Kind::Made:
      return "made";
    case Kind::Trashed:
      return "trashed";
    case Kind::Folders:
      return "folders";
    case Kind::Changed:
      return "changed";
    case Kind::Steps:
      return "steps";
  }
  return "steps";
}

std::optional<Kind> kind_of_word(const std::string& word) {
  for (Kind kind : {Kind::Back, Kind::Made, Kind::Trashed, Kind::Folders, Kind::Changed, Kind::Steps})
    if (word == kind_word(kind)) return kind;
  return std::nullopt;
}

bool has_pairs(Kind kind) {
  return kind == Kind::Back || kind == Kind::Changed;
}

void collect_leaves(const FileChange& change, std::vector<const FileChange*>& out) {
  if (change.kind != Kind::Steps) {
    out.push_back(&change);
    return;
  }
  for (const FileChange& child : change.steps) collect_leaves(child, out);
}

void flatten_into(FileChange&& change, std::vector<FileChange>& out) {
  if (change.kind != Kind::Steps) {
    out.push_back(std::move(change));
    return;
  }
  for (FileChange& child : change.steps) flatten_into(std::move(child), out);
}

bool same_component(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i] && std::towlower(x[i]) != std::towlower(y[i])) return false;
  return true;
#else
  return a == b;
#endif
}

// Components without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path)
    if (!part.empty()) out.push_back(part);
  return out;
}

std::optional<std::uint64_t> unsigned_value(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<FileLook> read_look(const nlohmann::json& value) {
  if (value.is_null()) return FileLook::missing();
  if (!value.is_array() || value.size() != 3 || !value[0].is_boolean()) return std::nullopt;
  auto size = unsigned_value(value[1]);
  if (!size) return std::nullopt;
  FileLook look{true, value[0].get<bool>(), *size, std::nullopt};
  if (!value[2].is_null()) {
    look.modified = unsigned_value(value[2]);
    if (!look.modified) return std::nullopt;
  }
  return look;
}

nlohmann::json look_json(const FileLook& look) {
  if (!look.present) return nullptr;
  nlohmann::json modified = nullptr;
  if (look.modified) modified = *look.modified;
  return nlohmann::json::array({look.is_folder, look.size, modified});
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto x = components(a);
  const auto y = components(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same_component(x[i], y[i])) return false;
  return true;
}

std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& folder) {
  const auto p = components(path);
  const auto f = components(folder);
  if (p.size() <= f.size()) return std::nullopt;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (!same_component(p[i], f[i])) return std::nullopt;
  std::filesystem::path rest;
  for (std::size_t i = f.size(); i < p.size(); ++i) rest /= p[i];
  return rest;
}

FileChange steps_change(std::vector<FileChange> changes) {
  FileChange out{Kind::Steps, {}, {}, {}};
  for (FileChange& change : changes) flatten_into(std::move(change), out.steps);
  return out;
}

std::vector<const FileChange*> action_leaves(const FileChange& change) {
  std::vector<const FileChange*> out;
  collect_leaves(change, out);
  return out;
}

std::filesystem::path current_path(std::filesystem::path path, std::span<const FileChange* const> later) {
  for (const FileChange* leaf : later) {
    if (leaf->kind != Kind::Back) continue;
    for (const auto& [now, before] : leaf->pairs) {
      if (same_path(path, before)) {
        path = now;
        break;
      }
      if (auto rest = path_below(path, before)) {
        path = now / *rest;
        break;
      }
    }
  }
  return path;
}

std::vector<std::filesystem::path> action_paths(const FileChange& change) {
  const std::vector<const FileChange*> leaves = action_leaves(change);
  std::vector<std::filesystem::path> out;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const std::span<const FileChange* const> later(leaves.data() + i + 1, leaves.size() - i - 1);
    if (leaves[i]->kind == Kind::Made)
      for (const auto& file : leaves[i]->files) out.push_back(current_path(file, later));
    if (leaves[i]->kind == Kind::Changed)
      for (const auto& pair : leaves[i]->pairs) out.push_back(current_path(pair.first, later));
  }
  return out;
}

nlohmann::json action_json(const FileChange& change) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = kind_word(change.kind);
  if (change.kind == Kind::Steps) {
    nlohmann::json steps = nlohmann::json::array();
    for (const FileChange& child : change.steps) steps.push_back(action_json(child));
    out["steps"] = std::move(steps);
  } else if (has_pairs(change.kind)) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [first, second] : change.pairs)
      pairs.push_back(nlohmann::json::array({path_to_utf8(first), path_to_utf8(second)}));
    out["pairs"] = std::move(pairs);
  } else {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : change.files) files.push_back(path_to_utf8(file));
    out["files"] = std::move(files);
  }
  return out;
}

nlohmann::json action_undo_json(const FileActionRecord& record) {
  nlohmann::json out = action_json(record.change);
  if (!action_paths(record.change).empty() || record.change.kind == Kind::Made) {
    nlohmann::json looks = nlohmann::json::array();
    for (const FileLook& look : record.looks) looks.push_back(look_json(look));
    out["looks"] = std::move(looks);
  }
  return out;
}

std::optional<FileChange> file_action_from_json(const nlohmann::json& value, int depth) {
  if (!value.is_object()) return std::nullopt;
  auto kind_it = value.find("kind");
  if (kind_it == value.end() || !kind_it->is_string()) return std::nullopt;
  std::optional<Kind> kind = kind_of_word(kind_it->get<std::string>());
  if (!kind) return std::nullopt;
  FileChange change{*kind, {}, {}, {}};
  if (*kind == Kind::Steps) {
    if (depth >= 2) return std::nullopt;
    auto steps = value.find("steps");
    if (steps == value.end() || !steps->is_array()) return std::nullopt;
    for (const auto& element : *steps) {
      auto child = file_action_from_json(element, depth + 1);
      if (!child) return std::nullopt;
      change.steps.push_back(std::move(*child));
    }
  } else if (has_pairs(*kind)) {
    auto pairs = value.find("pairs");
    if (pairs == value.end() || !pairs->is_array()) return std::nullopt;
    for (const auto& element : *pairs) {
      if (!element.is_array() || element.size() != 2 || !element[0].is_string() || !element[1].is_string())
        return std::nullopt;
      change.pairs.emplace_back(path_from_utf8(element[0].get<std::string>()),
                                path_from_utf8(element[1].get<std::string>()));
    }
  } else {
    auto files = value.find("files");
    if (files == value.end() || !files->is_array()) return std::nullopt;
    for (const auto& element : *files) {
      if (!element.is_string()) return std::nullopt;
      change.files.push_back(path_from_utf8(element.get<std::string>()));
    }
  }
  return change;
}

std::optional<FileActionRecord> read_action_undo(const nlohmann::json& value) {
  std::optional<FileChange> change = file_action_from_json(value, 0);
  if (!change) return std::nullopt;
  FileActionRecord record{std::move(*change), {}};
  const std::size_t paths = action_paths(record.change).size();
  if (paths == 0 && record.change.kind != Kind::Made) return record;
  auto looks = value.find("looks");
  if (looks == value.end() || !looks->is_array() || looks->size() != paths) return std::nullopt;
  for (const auto& element : *looks) {
    auto look = read_look(element);
    if (!look) return std::nullopt;
    record.looks.push_back(*look);
  }
  return record;
}

}  // namespace sorvel

#include "skills/store.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "safe_file.h"
#include "skills/ready_made.h"
#include "store_file.h"
#include "system/files.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view not_kept = "Skills are not kept on this system.";
constexpr std::string_view too_long = "That is too long. Keep it under 12,000 letters.";
constexpr std::string_view looks_private =
    "A line looks like a password, a key or a private number. Skills never keep those.";
constexpr std::string_view short_name = "Give the app a short name.";
constexpr std::string_view name_program =
    "Name the app's program, such as blender or figma. Its name is in Task Manager, under Details.";
constexpr std::string_view not_there = "That skill is not there any more.";
constexpr std::string_view not_saved = "I could not save it.";
constexpr std::string_view not_deleted = "I could not delete it.";

std::unexpected<std::string> refuse(std::string_view sentence) {
  return fail(std::string(sentence));
}

std::vector<std::string> program_list(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    if (!element.is_string()) continue;
    std::string name = normalize_program_name(element.get<std::string>());
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

bool flag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string skill_json_text(const Skill& skill) {
  // nlohmann's object keeps its keys in byte order, which is the file's order.
  nlohmann::json j = nlohmann::json::object();
  j["apps"] = skill.apps;
  j["design"] = skill.design;
  j["name"] = skill.name;
  j["on"] = skill.on;
  j["titles"] = skill.titles;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Done write_skill_json(const std::filesystem::path& folder, const Skill& skill) {
  return save_file_safely(folder / path_from_utf8("skill.json"), skill_json_text(skill));
}

Done write_guide(const std::filesystem::path& folder, std::string_view guide) {
  return save_file_safely(folder / path_from_utf8("guide.md"), guide);
}

Done write_taste(const std::filesystem::path& folder, std::string_view taste) {
  const std::filesystem::path file = folder / path_from_utf8("taste.md");
  if (!taste.empty()) return save_file_safely(file, taste);
  // Deleting a link can delete what it leads to (Wine does), so a linked
  // taste.md is left as it is.
  if (is_link(file)) return fail("taste.md is a link.");
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return {};
}

bool is_program_char(char32_t c) {
  return is_letter_or_digit(c) || c == '-' || c == '.' || c == '_';
}

bool is_fit_program_name(std::string_view name) {
  if (name.size() > 60 || name.starts_with('-') || name.find("..") != std::string_view::npos) return false;
  bool fit = true;
  for_each_code_point(name, [&](char32_t c) { fit = fit && is_program_char(c); });
  return fit && is_valid_utf8(name);
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The folder's name when it is a valid skill id.
std::optional<std::string> skill_id_of(const std::filesystem::path& folder) {
  std::string id;
  try {
    id = path_to_utf8(folder.filename());
  } catch (const std::exception&) {
    return std::nullopt;  // a name Windows holds that is no valid UTF-16
  }
  if (!is_valid_utf8(id) || !is_valid_skill_id(id)) return std::nullopt;
  return id;
}

// Each folder in the skills folder, in the listing's order.
template <class Visit>
void for_each_folder(const SkillStore& store, Visit visit) {
  if (!store.folder) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(*store.folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) visit(it->path());
  }
}

// The folder of an existing skill, under the store's lock; the checks every
// change of one skill begins with.
Result<std::filesystem::path> skill_folder_for_change(const SkillStore& store, std::string_view id) {
  if (!store.folder) return refuse(not_kept);
  if (!is_valid_skill_id(id)) return refuse(not_there);
  return *store.folder / path_from_utf8(id);
}

}  // namespace

bool is_valid_skill_id(std::string_view id) {
  if (id.empty() || id.size() > 40 || id.front() == '-') return false;
  return std::ranges::all_of(
      id, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string normalize_program_name(std::string_view name) {
  std::string_view s = trim(name);
  while (s.ends_with(".exe")) s.remove_suffix(4);
  return to_lower(s);
}

std::vector<std::string> split_program_names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ' ') continue;
    std::string name = normalize_program_name(text.substr(start, i - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = i + 1;
  }
  return out;
}

std::string skill_id_from_name(std::string_view trimmed_name) {
  std::string id;
  for_each_code_point(to_lower(trimmed_name), [&](char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id.push_back(static_cast<char>(c));
    } else if (!id.empty() && id.back() != '-') {
      id.push_back('-');
    }
  });
  while (!id.empty() && id.back() == '-') id.pop_back();
  if (id.size() > 40) id.resize(40);
  return id;
}

std::vector<std::string_view> skill_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool is_private_skill_line(std::string_view line, std::string_view own_guide) {
  if (!is_private_fact(line)) return false;
  const std::vector<std::string_view> own = skill_text_lines(own_guide);
  return std::ranges::find(own, line) == own.end();
}

Done check_skill_text(std::string_view text, std::string_view own_guide) {
  if (count_code_points(text) > skill_text_limit) return refuse(too_long);
  for (std::string_view line : skill_text_lines(text))
    if (is_private_skill_line(line, own_guide)) return refuse(looks_private);
  return {};
}

std::string read_skill_text_file(const std::filesystem::path& folder, std::string_view name) {
  auto bytes = read_whole_file(folder / path_from_utf8(name));
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::string(first_code_points(*bytes, skill_text_limit));
}

std::optional<Skill> read_skill_folder(const std::filesystem::path& folder) {
  std::optional<std::string> id = skill_id_of(folder);
  if (!id) return std::nullopt;
  auto text = read_whole_file(folder / path_from_utf8("skill.json"));
  if (!text) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  Skill skill;
  skill.id = *id;
  skill.name = *id;
  if (auto it = j.find("name"); it != j.end() && it->is_string()) {
    std::string_view trimmed = trim(it->get_ref<const std::string&>());
    if (!trimmed.empty()) skill.name = std::string(trimmed);
  }
  if (auto it = j.find("apps"); it != j.end()) skill.apps = program_list(*it);
  if (auto it = j.find("titles"); it != j.end()) skill.titles = program_list(*it);
  skill.design = flag(j, "design");
  skill.on = flag(j, "on");
  skill.guide = read_skill_text_file(folder, "guide.md");
  skill.taste = read_skill_text_file(folder, "taste.md");
  return skill;
}

std::vector<UnreadableSkill> list_unreadable_skills(const SkillStore& store) {
  std::vector<UnreadableSkill> out;
  for_each_folder(store, [&](const std::filesystem::path& folder) {
    std::optional<std::string> id = skill_id_of(folder);
    if (!id || !path_exists(folder / path_from_utf8("skill.json")) || read_skill_folder(folder)) return;
    out.push_back({std::move(*id), folder});
  });
  std::ranges::sort(out, [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

Done renew_skill_settings(const std::filesystem::path& folder, const Skill& skill) {
  const std::filesystem::path settings = folder / path_from_utf8("skill.json");
  if (path_exists(settings)) {
    auto text = read_whole_file(settings);
    if (!text && text.error().kind != FileError::Kind::NotFound) return fail(text.error().message);
    if (text)
      if (auto kept = set_aside_file(settings); !kept) return fail(kept.error());
  }
  return write_skill_json(folder, skill);
}

std::vector<Skill> list_skills(const SkillStore& store) {
  std::vector<Skill> skills;
  for_each_folder(store, [&](const std::filesystem::path& folder) {
    if (auto skill = read_skill_folder(folder)) skills.push_back(std::move(*skill));
  });
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < skills.size(); ++i) keys.emplace_back(to_lower(skills[i].name), i);
  std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Skill> sorted;
  sorted.reserve(skills.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(skills[i]));
  return sorted;
}

Done write_skill_files(const std::filesystem::path& skills_folder, const Skill& skill) {
  const std::filesystem::path folder = skills_folder / path_from_utf8(skill.id);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  if (Done d = write_skill_json(folder, skill); !d) return d;
  if (Done d = write_guide(folder, skill.guide); !d) return d;
  return write_taste(folder, skill.taste);
}

Result<std::string> new_skill(SkillStore& store, std::string_view name, std::string_view programs) {
  if (!store.folder) return refuse(not_kept);
  const std::string trimmed(trim(name));
  const std::string id = skill_id_from_name(trimmed);
  if (id.empty() || count_code_points(trimmed) > 40) return refuse(short_name);
  const std::vector<std::string> apps = split_program_names(programs);
  if (apps.empty() || !std::ranges::all_of(apps, is_fit_program_name)) return refuse(name_program);
  std::lock_guard guard(store.lock);
  if (path_exists(*store.folder / path_from_utf8(id)))
    return fail("There is a skill for " + trimmed + " already.");
  Skill skill;
  skill.id = id;
  skill.name = trimmed;
  skill.apps = apps;
  skill.on = true;
  skill.guide = trimmed + ".\n\n## Always\n- Write here what Sorvel should know about this app.";
  if (!write_skill_files(*store.folder, skill)) return refuse(not_saved);
  return id;
}

Done set_skill_on(SkillStore& store, std::string_view id, bool on) {
  auto folder = skill_folder_for_change(store, id);
  if (!folder) return fail(folder.error());
  std::lock_guard guard(store.lock);
  std::optional<Skill> skill = read_skill_folder(*folder);
  if (!skill) return refuse(not_there);
  skill->on = on;
  // Only the switch changes: the guide and taste files stay byte for byte,
  // even when they are longer than a read keeps or not UTF-8.
  if (!write_skill_json(*folder, *skill)) return refuse(not_saved);
  return {};
}

Done edit_skill(SkillStore& store, std::string_view id, const std::optional<std::string>& guide,
                const std::optional<std::string>& taste) {
  if (guide) {
    if (Done checked = check_skill_text(*guide, built_in_guide(id)); !checked) return checked;
  }
  if (taste) {
    if (Done checked = check_skill_text(*taste); !checked) return checked;
  }
  auto folder = skill_folder_for_change(store, id);
  if (!folder) return fail(folder.error());
  std::lock_guard guard(store.lock);
  if (!read_skill_folder(*folder)) return refuse(not_there);
  // Only what was given is written, so an absent one keeps its file whole.
  if (guide && !write_guide(*folder, trim(*guide))) return refuse(not_saved);
  if (taste && !write_taste(*folder, trim(*taste))) return refuse(not_saved);
  return {};
}

Done delete_skill(SkillStore& store, std::string_view id) {
  auto folder = skill_folder_for_change(store, id);
  if (!folder) return fail(folder.error());
  std::lock_guard guard(store.lock);
  if (!read_skill_folder(*folder)) return refuse(not_there);
  if (!remove_folder_without_links(*folder)) return refuse(not_deleted);
  return {};
}

Done save_taste(SkillStore& store, std::string_view text) {
  if (Done checked = check_skill_text(text); !checked) return checked;
  if (!store.folder) return refuse(not_kept);
  std::lock_guard guard(store.lock);
  std::error_code ec;
  std::filesystem::create_directories(*store.folder, ec);
  if (ec) return refuse(not_saved);
  if (!save_file_safely(*store.folder / path_from_utf8("taste.md"), trim(text))) return refuse(not_saved);
  return {};
}

std::optional<std::filesystem::path> skill_guide_path(const SkillStore& store, std::string_view id) {
  if (!store.folder || !is_valid_skill_id(id)) return std::nullopt;
  std::filesystem::path path = *store.folder / path_from_utf8(id) / path_from_utf8("guide.md");
  if (!path_exists(path)) return std::nullopt;
  return path;
}

}  // namespace sorvel

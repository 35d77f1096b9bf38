#include "skills/ready_made.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "safe_file.h"
#include "system/digest.h"
#include "system/files.h"

namespace sorvel {

namespace {

// The ids already placed; empty when the file is missing or not an array of
// strings. Ids that are not in the table are kept as they are.
std::vector<std::string> read_placed_list(const std::filesystem::path& file) {
  std::vector<std::string> ids;
  auto text = read_whole_file(file);
  if (!text) return ids;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_array() || !std::ranges::all_of(j, [](const nlohmann::json& e) { return e.is_string(); }))
    return ids;
  for (const auto& e : j) ids.push_back(e.get<std::string>());
  return ids;
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Replaces a guide.md that holds an earlier built-in text; one the person
// changed matches no digest and stays. The write goes through a side file, so
// a failed refresh leaves the old guide whole.
void refresh_guide(const std::filesystem::path& folder, const ReadyMadeSkill& record) {
  const std::filesystem::path guide = folder / path_from_utf8("guide.md");
  auto text = read_whole_file(guide);
  if (!text) return;
  Result<std::string> digest = sha256_hex(without_carriage_returns(std::move(*text)));
  if (!digest) return;
  if (std::ranges::find(record.older_guide_digests, *digest) == record.older_guide_digests.end()) return;
  (void)save_file_safely(guide, record.guide);
}

Skill skill_of(const ReadyMadeSkill& record) {
  Skill skill;
  skill.id = record.id;
  skill.name = record.name;
  skill.apps = record.apps;
  skill.titles = record.titles;
  skill.guide = std::string(record.guide);
  skill.design = record.design;
  skill.on = false;
  return skill;
}

// A skill folder already there is the person's, whatever the list says (it
// may have been lost or broken): a skill that reads is taken as placed, and
// one whose skill.json does not read gets only new settings, its old ones
// kept aside. Their guide and taste are never written over.
bool place_skill(const std::filesystem::path& skills, const std::filesystem::path& folder,
                 const ReadyMadeSkill& record) {
  if (read_skill_folder(folder)) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return bool(renew_skill_settings(folder, skill_of(record)));
  return bool(write_skill_files(skills, skill_of(record)));
}

}  // namespace

std::span<const ReadyMadeSkill> ready_made_skills() {
  static const std::vector<ReadyMadeSkill> table = {
      {"figma", "Figma", {"figma"}, {"\xE2\x80\x93 figma", "- figma"}, figma_guide, {}, true},
      {"photoshop", "Photoshop", {"photoshop"}, {}, photoshop_guide, {}, true},
      {"google-sheets", "Google Sheets", {}, {"- google sheets"}, google_sheets_guide, {}, false},
  };
  return table;
}

std::string_view built_in_guide(std::string_view id) {
  for (const auto& record : ready_made_skills())
    if (record.id == id) return record.guide;
  return {};
}

void place_ready_made_skills(SkillStore& store) {
  place_ready_made_skills(store, ready_made_skills());
}

void place_ready_made_skills(SkillStore& store, std::span<const ReadyMadeSkill> table) {
  if (!store.folder) return;
  std::lock_guard guard(store.lock);
  const std::filesystem::path list_file = *store.folder / path_from_utf8("ready-made.json");
  std::vector<std::string> placed = read_placed_list(list_file);
  bool changed = false;
  for (const auto& record : table) {
    const std::filesystem::path folder = *store.folder / path_from_utf8(record.id);
    if (std::ranges::find(placed, record.id) != placed.end()) {
      refresh_guide(folder, record);
      continue;
    }
    if (!place_skill(*store.folder, folder, record)) continue;
    placed.push_back(record.id);
    changed = true;
  }
  if (!changed) return;
  std::error_code ignored;
  std::filesystem::create_directories(*store.folder, ignored);
  (void)save_file_safely(list_file, nlohmann::json(placed).dump());
}

}  // namespace sorvel

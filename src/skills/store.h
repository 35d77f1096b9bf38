#pragma once
// Skills: what Sorvel knows about one app. Each skill is a folder under the
// data folder's "skills" with skill.json (its names and switches), guide.md
// and the person's taste.md for that app; skills/taste.md is the person's
// general taste. Nothing is kept in memory: every list reads the folder again.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace sorvel {

struct Skill {
  std::string id;
  std::string name;
  std::vector<std::string> apps;    // program names, without ".exe", lower case
  std::vector<std::string> titles;  // lower-case texts looked for in a browser's title
  std::string guide;
  std::string taste;
  bool design = false;  // also brings the person's general taste along
  bool on = false;      // only skills that are on are matched to a window
  bool operator==(const Skill&) const = default;
};

struct SkillStore {
  std::optional<std::filesystem::path> folder;  // none: the system gives no data folder
  // Held by every change for its whole read-check-write; reading takes none.
  std::mutex lock;
};

// The most characters a guide or taste may hold, and the most read of one.
inline constexpr std::size_t skill_text_limit = 12000;

// 1 to 40 bytes of a to z, 0 to 9 and "-", not beginning with "-".
bool is_valid_skill_id(std::string_view id);

// Trimmed, every trailing ".exe" removed, lower-cased; empty means dropped.
std::string normalize_program_name(std::string_view name);

// Split at every "," and space, each piece normalised, empty ones dropped.
std::vector<std::string> split_program_names(std::string_view text);

// The id a new skill of this name gets; empty when the name gives none.
std::string skill_id_from_name(std::string_view trimmed_name);

// Lines split at "\n", one "\r" before each line end removed.
std::vector<std::string_view> skill_text_lines(std::string_view text);

// Sorted by lower-cased name; equal names keep the folder's listing order.
std::vector<Skill> list_skills(const SkillStore& store);
std::optional<Skill> read_skill_folder(const std::filesystem::path& folder);

// A folder named as a skill whose skill.json is there but does not read: the
// person is shown it rather than losing sight of it.
struct UnreadableSkill {
  std::string id;
  std::filesystem::path folder;
  bool operator==(const UnreadableSkill&) const = default;
};
// In id order.
std::vector<UnreadableSkill> list_unreadable_skills(const SkillStore& store);

// For a skill folder that is there but does not read: a skill.json that
// reads as text but is no skill's is first kept aside under the first free
// "skill.broken" name, then the skill's settings are written. Its guide.md
// and taste.md are the person's and stay as they are. One that cannot be
// read now (held by another program) is left alone and fails.
[[nodiscard]] Done renew_skill_settings(const std::filesystem::path& folder, const Skill& skill);
// The first 12,000 characters; empty when missing or not UTF-8.
std::string read_skill_text_file(const std::filesystem::path& folder, std::string_view name);
[[nodiscard]] Done write_skill_files(const std::filesystem::path& skills_folder, const Skill& skill);

[[nodiscard]] Result<std::string> new_skill(SkillStore& store, std::string_view name,
                                            std::string_view programs);
[[nodiscard]] Done set_skill_on(SkillStore& store, std::string_view id, bool on);
[[nodiscard]] Done edit_skill(SkillStore& store, std::string_view id, const std::optional<std::string>& guide,
                              const std::optional<std::string>& taste);
[[nodiscard]] Done delete_skill(SkillStore& store, std::string_view id);
[[nodiscard]] Done save_taste(SkillStore& store, std::string_view text);
std::optional<std::filesystem::path> skill_guide_path(const SkillStore& store, std::string_view id);

// The private-line test of skill texts: is_private_fact, except for a line
// that is, byte for byte, a line of `own_guide`.
bool is_private_skill_line(std::string_view line, std::string_view own_guide);

// Refuses a text that is too long or has a line that looks private. Lines
// that are, byte for byte, lines of `own_guide` (the built-in guide of the
// ready-made skill being checked, if any) are Sorvel's own words and are not
// tested: the design syntax of a guide must be able to name numbers.
[[nodiscard]] Done check_skill_text(std::string_view text, std::string_view own_guide = {});

}  // namespace sorvel

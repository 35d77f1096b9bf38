#pragma once
// The skills Sorvel comes with. Each is put into the skills folder once, at
// start, switched off; skills/ready-made.json remembers which were placed, so
// one the person deleted stays deleted. A placed guide the person never
// changed is brought up to date when its built-in text changes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skills/store.h"

namespace sorvel {

struct ReadyMadeSkill {
  std::string id;
  std::string name;
  std::vector<std::string> apps;
  std::vector<std::string> titles;
  std::string_view guide;
  // SHA-256 (64 lowercase hexadecimal digits) of each earlier built-in text of
  // the guide, with carriage returns removed. When a guide changes, the
  // digest of the text it replaces joins its list.
  std::vector<std::string> older_guide_digests;
  bool design = false;
};

extern const std::string_view figma_guide;
extern const std::string_view photoshop_guide;
extern const std::string_view google_sheets_guide;

// figma, photoshop, google-sheets, in that order.
std::span<const ReadyMadeSkill> ready_made_skills();

// The current built-in guide of the ready-made skill with this id; empty for
// every other id.
std::string_view built_in_guide(std::string_view id);

// Silent: whatever fails is tried again at the next start. Takes the store's
// lock for the whole install.
void place_ready_made_skills(SkillStore& store);
void place_ready_made_skills(SkillStore& store, std::span<const ReadyMadeSkill> table);

}  // namespace sorvel

#pragma once
// Stands in for the skills store until that subsystem is built: the record
// the app run makes at start, doing no more than keeping its folder. The
// issue that builds the skills replaces this file whole.
#include <filesystem>
#include <mutex>

namespace sorvel {

struct SkillStore {
  std::filesystem::path folder;
  std::mutex lock;
};

// Puts the ready-made skills in place, under the store's lock. No ready-made
// guides exist yet, so nothing is written.
void place_ready_made_skills(SkillStore& skills);

}  // namespace sorvel

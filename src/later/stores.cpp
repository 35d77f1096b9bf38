#include "later/stores.h"

namespace sorvel {

void place_ready_made_skills(SkillStore& skills) {
  std::lock_guard g(skills.lock);
}

}  // namespace sorvel

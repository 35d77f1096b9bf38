#pragma once
// Which skill fits the window in front, and the block of its guide and the
// person's taste that goes to the brain with a request: the guide sections
// that fit the request best, within a budget, marked as content, not orders.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/store.h"
#include "system/platform.h"

namespace sorvel {

struct GuideSection {
  std::string heading;
  std::string text;
  std::size_t position = 0;
};

// The most characters of guide sections, and of taste, one block carries.
inline constexpr std::size_t skill_block_budget = 5000;

// The first skill that is on and fits: by program name, or in a browser by a
// title text.
std::optional<Skill> match_skill_to_window(const std::vector<Skill>& skills, const WindowInfo& window);
std::optional<Skill> skill_for_window(const SkillStore& store, const WindowInfo& window);

// The skills block for the request, or none when no skill fits the window.
std::optional<std::string> skill_prompt(const SkillStore& store, const WindowInfo& window,
                                        std::string_view request);

// The block of one skill; skill_prompt finds the skill and calls this.
std::string skill_block(const SkillStore& store, const Skill& skill, std::string_view request);

std::vector<std::string> request_keywords(std::string_view text);
// The next keyword of an already lower-cased text from `pos` on, moving `pos`
// past it; none at the end.
std::optional<std::string> next_request_keyword(std::string_view lowered, std::size_t& pos);

std::size_t guide_section_score(const std::vector<std::string>& keywords, const GuideSection& section);

// Without the lines that look private; lines of `own_guide` (a ready-made
// skill's built-in guide) are kept.
std::string drop_private_lines(std::string_view text, std::string_view own_guide = {});

// The guide cut into sections: section 0 before the first "## " line, then one
// a heading.
std::vector<GuideSection> guide_sections(std::string_view guide);

}  // namespace sorvel

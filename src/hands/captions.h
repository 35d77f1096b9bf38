#pragma once
// The one short line the person sees for each step: what is being done, what
// was done, what failed and what Sorvel waits for. English only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "act/action.h"

namespace sorvel {

struct StepCounter {
  bool on = false;
  std::uint64_t number = 1;  // from 1
  std::uint64_t count = 1;
};

// "2/5 " while the counter is on for two or more steps, else nothing.
std::string step_prefix(const StepCounter& counter);
// Split at white space and joined again with single spaces.
std::string fold_white_space(std::string_view text);

std::string working_caption(const StepCounter& counter, std::string_view text);
std::string done_caption(const StepCounter& counter, std::string_view text);
// The sentence folded and cut to 90 characters.
std::string failed_caption(const StepCounter& counter, std::string_view sentence);
std::string waiting_for_caption(const StepCounter& counter, std::string_view expected);

// Folded, cut to 40 characters, between double quotes.
std::string quoted_name(std::string_view text);
// The quoted host of a web address, without a leading "www.".
std::string site_name(std::string_view address);

// What the person should do, when Sorvel only shows the step.
std::string action_caption(const Action& action, const std::optional<std::string>& window_title);

// The texts while the action runs and once it is done.
std::pair<std::string, std::string> progress_caption(const Action& action);

// The label of the newest complete group id of an SVG, raw or inside JSON
// text (its quotes escaped).
std::optional<std::string> svg_step_labels(std::string_view svg);

}  // namespace sorvel

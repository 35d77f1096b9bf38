#pragma once
// Whether a request may start on the quicker, smaller model and hand over to
// the stronger one when it needs to: only small, fresh requests outside
// drawing, design and video apps.
#include <optional>
#include <string_view>

#include "brain_choice.h"
#include "system/platform.h"

namespace sorvel {

// True when the request has words and every one only asks to go on ("go on",
// "try again", "ok please continue").
bool follow_up_words(std::string_view request);

// True for 1 to 14 words, at most one linking word, and no word of a big
// making task or a count of three or more.
bool fits_quick_model(std::string_view request);

// `is_creative_app` of the front window's program and title.
bool front_is_creative_app(WindowInfo window);

// Whether the turn starts on the quick model: Claude Code or the Claude API,
// no previous task kept, not a follow-up, no creative app in front, and a
// request that fits. The front window is read only when the first three hold.
bool starts_quick(const Platform& platform, const BrainChoice& brain, bool previous_kept,
                  std::string_view request);

}  // namespace sorvel

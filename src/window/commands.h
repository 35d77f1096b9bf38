#pragma once
// The window page's commands: every button, switch and text box of the page
// acts through one POST word, behind the recent-input rule.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "live/control.h"
#include "system/platform.h"
#include "window/request.h"

namespace sorvel {

struct PageServer;

// A command's JSON argument: one object, or none for anything else.
std::optional<nlohmann::json> page_json_argument(std::string_view argument);

// Whether the person pressed a key or a mouse button, for real, no more than
// 1.5 s before `now` (a stamp after `now` counts too).
bool input_is_recent(const std::optional<Instant>& stamp, Instant now);

// Listening, working, confirming, paused or typing.
bool page_busy(ControlPhase phase);

PageReply handle_page_command(PageServer& server, std::string_view word, std::string_view argument);

}  // namespace sorvel

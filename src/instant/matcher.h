#pragma once
// Whether a request is an instant command, and which: one exact plan made
// without a brain, or none. Also the opening step of a chained request
// ("open chrome and then search for flights"), done before a brain's turn.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "instant/file_words.h"
#include "instant/plan.h"
#include "system/platform.h"

namespace sorvel {

struct InstantState;
struct RequestContext;

// What one request is matched against, read once before the rules run.
struct MatchContext {
  std::span<const OpenWindow> windows;
  std::span<const StartApp> start_apps;
  std::string modifier;  // the main modifier's key name
  bool recent = false;
  bool files_in_view = false;
};

// The rules on a request as it came, after the Bengali rewrite.
std::optional<InstantPlan> match_instant_words(const MatchContext& context, std::string_view request);

// Reads the windows, the Start-menu apps and the modifier once, and holds
// the file-action log's lock while the plan is made.
std::optional<InstantPlan> match_instant(InstantState& instant, std::string_view request);

// The app-opening step a request for a brain begins with, when that app is
// open or named exactly in the Start menu.
std::optional<FirstStep> split_chained_request(std::string_view request, std::span<const OpenWindow> windows,
                                               std::span<const StartApp> start_apps);
std::optional<FirstStep> split_chained_request(RequestContext& context, std::string_view request);

}  // namespace sorvel

#pragma once
// Carries out an instant plan without a brain: a spoken answer at once, the
// timers, or one action through the same checked road a brain's act takes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "act/action.h"
#include "hands/turn.h"
#include "instant/plan.h"
#include "system/platform.h"

namespace sorvel {

struct InstantState;

// The reply, the failure sentence, or turn over (nothing to say) when the
// person ended the turn.
[[nodiscard]] HandsResult<std::string> run_instant_plan(InstantState& instant, std::uint64_t turn,
                                                        const InstantPlan& plan);

// One action on a picture taken just for it, of the front window's monitor.
// The step name is what the risk checks read as the reason.
[[nodiscard]] HandsDone act_with_fresh_picture(InstantState& instant, std::uint64_t turn, Action action,
                                               std::string name);

// Waits up to a second for the windows to be gone. The reply when they are;
// otherwise the words that one may be asking to save.
std::string wait_until_closed(InstantState& instant, std::uint64_t turn, const std::vector<std::string>& ids,
                              std::string reply);

// When the last plan began to act; none when it never got that far.
std::optional<Instant> last_instant_time(InstantState& instant);
// How long after `start` the last plan began to act; none when it never did,
// or did so before `start` (then it was an earlier request's plan).
std::optional<Duration> first_instant_action_since(InstantState& instant, Instant start);

}  // namespace sorvel

#pragma once
// Doing a request again from the steps a brain once took for it, with no
// brain. Steps that no longer work are forgotten, and the request goes on to
// a brain that is told how far they got.
#include <optional>
#include <string>

#include "brain/sessions.h"
#include "routines.h"

namespace sorvel {

struct RequestContext;

// The act tool takes at most this many steps in one call.
inline constexpr std::size_t replay_chunk_steps = 50;

// None when the request is over (done, cut off or refused); else the task
// the brain continues.
std::optional<PreviousTask> replay_saved_steps(RequestContext& context, BrainSessions& sessions,
                                               const std::string& request, const Routine& routine);

}  // namespace sorvel

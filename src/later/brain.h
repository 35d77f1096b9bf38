#pragma once
// Stands in for the brain core (brain runner, the Messages tool-use loop)
// until it is built: no brain turn runs, and the warm start opens no
// session. The issue that builds it replaces these pieces.
#include <optional>
#include <string>
#include <string_view>

#include "brain/sessions.h"
#include "result.h"

namespace sorvel {

struct RequestContext;

// The brain core is not built: every turn ends with this sentence.
Result<BrainOutcome> run_brain(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask);
// Warm starts of the kept sessions; not built, so they always fail.
Done start_claude_session(KeptSession& slot, const std::string& prompt, bool may_act);
Done start_codex(KeptSession& slot, const std::string& prompt, bool may_act);

}  // namespace sorvel

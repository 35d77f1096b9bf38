#pragma once
// Stands in for the two parts of request handling that are not built yet.
// The brain core (brain runner, the Messages tool-use loop): no brain
// turn runs, and the warm start opens no session. Commands that need no
// brain (spoken settings, file jobs, replaying saved steps): none is
// recognised or started. The issues that build them replace these pieces.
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

// Spoken settings are not built: no request is one.
struct SpokenSetting {};
std::optional<SpokenSetting> parse_spoken_setting(std::string_view text);

// File jobs are not built: the request is answered so and recorded.
void start_job(RequestContext& context, std::string_view request, std::string_view task,
               std::optional<std::string> folder);

// Replaying saved steps is not built: the request goes on to the brain and
// the routine stays saved.
struct ReplayOutcome {
  bool finished = false;
  std::optional<PreviousTask> previous;
};
ReplayOutcome replay_saved_steps(RequestContext& context, std::string_view request);

}  // namespace sorvel

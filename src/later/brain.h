#pragma once
// Stands in for the commands of request handling that need no brain and
// are not built yet (spoken settings, file jobs, replaying saved steps): none
// is recognised or started. The issues that build them replace these pieces.
#include <optional>
#include <string>
#include <string_view>

#include "brain/sessions.h"
#include "result.h"

namespace sorvel {

struct RequestContext;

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

#pragma once
// One request from its text to its end, on the brain worker thread: the
// page's commands, the commands answered at once, then the brain.
#include "brain/request.h"
#include "brain/sessions.h"

namespace sorvel {

struct RequestContext;

void handle_request(RequestContext& context, BrainSessions& sessions, const Request& request);

// Whole seconds from the end of the previous task to the start of this
// request; a task that ended later than that counts as fresh.
bool previous_task_fresh(const PreviousTask& task, Instant start);

}  // namespace sorvel

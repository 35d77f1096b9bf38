#pragma once
// One request from its text to its end, on the brain worker thread: the
// page's commands, the commands answered at once, then the brain.
#include <filesystem>
#include <vector>

#include "brain/request.h"
#include "brain/sessions.h"

namespace sorvel {

struct RequestContext;
struct JobState;

void handle_request(RequestContext& context, BrainSessions& sessions, const Request& request);

// Puts the paths a refused recycle took back in front of what the job noted
// since, so nothing the person has not confirmed is lost.
void put_back_recycle(JobState& job, std::vector<std::filesystem::path> kept);

// Whole seconds from the end of the previous task to the start of this
// request; a task that ended later than that counts as fresh.
bool previous_task_fresh(const PreviousTask& task, Instant start);

}  // namespace sorvel

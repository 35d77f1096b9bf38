#pragma once
// The brain worker: the one thread that takes requests off the request
// channel and runs them one at a time.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "brain/request.h"
#include "brain/sessions.h"
#include "channel.h"

namespace sorvel {

struct RequestContext;

// What runs next of the waiting requests, in the order they came: a text is
// dropped when a newer text waits behind it; the page's commands always run.
std::vector<Request> requests_to_run(std::vector<Request> waiting);

// The requests still `waiting` (or, with none, the next one waited for) and
// all that wait in the channel behind them, weighed by `requests_to_run`;
// none once nothing waits, every sender is gone and the channel is empty.
std::optional<std::vector<Request>> next_requests(Receiver<Request>& requests, std::vector<Request> waiting);

// Runs every request through `handle`, one at a time, until every sender is
// gone and the last request is done.
void run_requests(Receiver<Request>& requests, const std::function<void(const Request&)>& handle);

// Whether the session of the chosen brain is opened before the first request.
bool warm_start_wanted(bool brain_allowed, const std::optional<BrainChoice>& choice, bool private_mode);

// Opens the chosen brain's session ahead of the first request; a failure is
// silent and the first request tries again.
void warm_start(RequestContext& context, BrainSessions& sessions);

// The thread body; returns when every sender of the channel is gone.
void brain_worker(Receiver<Request> requests, std::shared_ptr<RequestContext> context);

}  // namespace sorvel

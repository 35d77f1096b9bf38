#pragma once
// Stands in for the brain worker until request handling is built: requests
// run one at a time, the newest waiting one first, and each is answered with
// one plain sentence that brains are not built yet. The issue that builds
// the brain worker replaces this file whole.
#include <memory>
#include <string>

#include "channel.h"

namespace sorvel {

struct RequestContext;

// Returns once every sender of the channel is gone.
void brain_worker(Receiver<std::string> requests, std::shared_ptr<RequestContext> context);

}  // namespace sorvel

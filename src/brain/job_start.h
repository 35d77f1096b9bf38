#pragma once
// Starting a file job from a request or from a job a brain offered: every
// check that must hold first, the person's yes, the launch, and the answer.
// The job itself reports when it ends.
#include <filesystem>
#include <optional>
#include <string>

namespace sorvel {

struct RequestContext;

// `request` is what refusals record; `task` what the job is to do;
// `folder_hint` the folder a brain named, if any.
void start_job(RequestContext& context, const std::string& request, const std::string& task,
               const std::optional<std::string>& folder_hint);

}  // namespace sorvel

#pragma once
// The eight tools a file job's brain works with. None reaches outside the
// job's folder, none overwrites, and every change is logged for undo.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "job/job_state.h"

namespace sorvel {

class Platform;

struct JobToolOutcome {
  std::string text;
  bool is_error = false;
};

// "Not done. " and the sentence.
JobToolOutcome job_tool_failure(std::string_view sentence);

// The tools that change files, which stop once a job has made too many
// changes.
bool is_changing_tool(std::string_view name);

// Runs the named tool on an arguments object; none when no tool has that
// name.
std::optional<JobToolOutcome> run_job_tool(JobState& job, const Platform& platform, std::string_view name,
                                           const nlohmann::json& arguments);

// Appends the change and, while there is room, its caption, and writes the
// job's record on disk anew.
void record_job_change(JobState& job, const Platform& platform, FileChange change, std::string caption);

}  // namespace sorvel

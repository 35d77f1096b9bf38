#pragma once
// One turn of Claude Code or Codex for a file job: the job's prompt, its one
// message, and the observer that watches and may stop it. Behind one seam,
// so the whole job can run on a scripted turn.
#include <functional>
#include <string>
#include <string_view>

#include "job/job_state.h"
#include "result.h"

namespace sorvel {

class TurnObserver;
struct BrainChildSeams;

// The job's fixed instructions: the system prompt of Claude Code, the
// developer instructions of Codex.
extern const std::string_view job_prompt_text;

// The job tools the child may use, in this order.
extern const std::vector<std::string> job_tool_names;

inline constexpr std::string_view job_tools_file_name = "sorvel-job-tools.json";

// The request and the folder's short name, each as a JSON string.
std::string job_message(const JobState& job);

struct JobTurnCall {
  JobRunner runner = JobRunner::ClaudeCode;
  std::string_view prompt;
  std::string_view message;
  // What the job's mcp child gets in SORVEL_DOOR.
  std::string_view door_value;
  const Platform& platform;
};

// The answer (possibly empty), or why the turn failed.
using JobTurn = std::function<Result<std::string>(const JobTurnCall&, TurnObserver&)>;

// The turn through real children started by these seams.
JobTurn child_job_turn(const BrainChildSeams& seams);
JobTurn system_job_turn();

}  // namespace sorvel

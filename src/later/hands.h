#pragma once
// Stands in for the hands' answer to an MCP client's tool call until the
// hands act: a call that could not be read says why, every other one that
// the hands are not built yet. The issue that makes the hands act replaces
// this file whole. It also stands in for the turn context of the hands: a
// turn in which nothing was done, no step, no action, no job offer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

struct McpSession;

ToolResult answer_hands_call(McpSession& session, const Result<ToolRequest>& call);

struct JobOffer {
  std::string task;
  std::string folder;
};

// What the hands noted of one turn.
struct HandsTurn {
  std::optional<std::uint32_t> picture_long_side;  // the pictures chosen for the brain
  std::vector<std::string> done_steps;
  std::optional<Instant> first_action_at;
  std::optional<Duration> mean_step_time;
  std::optional<JobOffer> job_offer;
};

inline std::vector<std::string> turn_done_steps(const HandsTurn& turn) {
  return turn.done_steps;
}
inline std::optional<Instant> turn_first_action_time(const HandsTurn& turn) {
  return turn.first_action_at;
}
inline std::optional<Duration> turn_mean_step_time(const HandsTurn& turn) {
  return turn.mean_step_time;
}
inline std::optional<JobOffer> read_job_offer(const HandsTurn& turn) {
  return turn.job_offer;
}

}  // namespace sorvel

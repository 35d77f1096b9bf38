#include "hands/worker.h"

#include <fmt/format.h>

#include "hands/behind.h"
#include "hands/executor.h"
#include "hands/turn.h"
#include "live/control.h"
#include "mcp.h"
#include "settings.h"

namespace sorvel {

namespace {

constexpr std::string_view private_mode =
    "Not done. Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
    "off.";

ToolResult turn_over_answer(ControlState& control) {
  switch (control.live_phase()) {
    case ControlPhase::Paused:
    case ControlPhase::Typing:
      return tool_error_result("The user took over. Stop and tell them.");
    case ControlPhase::Stopped:
      return tool_error_result("Everything was stopped. Only the user can start again.");
    default:
      return tool_error_result("That work is over. Stop and tell the user.");
  }
}

bool uses_mouse_and_keyboard(const ToolRequest& request) {
  return std::holds_alternative<request::Act>(request) || std::holds_alternative<request::Steps>(request) ||
         std::holds_alternative<request::Design>(request);
}

struct Held {
  std::uint64_t turn = 0;
  std::shared_ptr<Hands> hands;
  bool confirmed = false;
};

std::optional<Held> held_turn(McpSession& session) {
  std::lock_guard g(session.turn_lock);
  if (!session.turn || !session.held_hands) return std::nullopt;
  return Held{*session.turn, session.held_hands, session.held_confirmed};
}

void drop_held(McpSession& session) {
  std::lock_guard g(session.turn_lock);
  session.turn.reset();
  session.held_hands.reset();
  session.held_confirmed = false;
}

// A turn the person ended is not ended again, only forgotten.
void forget_if_over(McpSession& session) {
  std::optional<std::uint64_t> turn;
  {
    std::lock_guard g(session.turn_lock);
    turn = session.turn;
  }
  if (turn && session.control->live_turn_over(*turn)) drop_held(session);
}

ToolResult outside_answer(McpSession& session, const Result<ToolRequest>& call) {
  ControlState& control = *session.control;
  if (read_bool_setting(*control.platform(), "private").value_or(false))
    return tool_error_result(std::string(private_mode));
  std::optional<Held> held = held_turn(session);
  if (!held) {
    Result<std::uint64_t> turn = control.live_may_start(true, WatchMode::Any, false);
    if (!turn) return tool_error_result("Not done. " + turn.error());
    if (!claim_hands(control, *turn)) return turn_over_answer(control);
    auto hands = std::make_shared<Hands>(session.control, control.link(), outside_picture_side);
    {
      std::lock_guard g(session.turn_lock);
      session.turn = *turn;
      session.held_hands = hands;
      session.held_confirmed = false;
    }
    if (session.closed.load()) {
      drop_held(session);
      control.live_finish_turn(*turn);
      return turn_over_answer(control);
    }
    held = Held{*turn, std::move(hands), false};
  } else if (control.live_turn_over(held->turn)) {
    drop_held(session);
    return turn_over_answer(control);
  }
  if (call && uses_mouse_and_keyboard(*call) && !held->confirmed) {
    const std::string question = fmt::format("Let \"{}\" use your mouse and keyboard", session.client_name());
    Result<ConfirmOutcome> asked = ask_confirm(control, held->turn, question, 0, 0);
    if (!asked) {
      forget_if_over(session);
      return tool_error_result("Not done. " + asked.error());
    }
    if (*asked == ConfirmOutcome::Ended) {
      forget_if_over(session);
      return turn_over_answer(control);
    }
    std::lock_guard g(session.turn_lock);
    if (session.held_hands == held->hands) session.held_confirmed = true;
  }
  HandsResult<ToolResult> result = run_tool_call(*held->hands, held->turn, call);
  ToolResult answer = result ? std::move(*result) : turn_over_answer(control);
  if (answer.is_error) forget_if_over(session);
  return answer;
}

ToolResult brain_child_answer(McpSession& session, const Result<ToolRequest>& call) {
  std::optional<std::pair<std::uint64_t, std::shared_ptr<Hands>>> slot;
  if (session.brain_turn) slot = session.brain_turn();
  if (!slot || !slot->second) return turn_over_answer(*session.control);
  HandsResult<ToolResult> result = run_tool_call(*slot->second, slot->first, call);
  if (!result) return turn_over_answer(*session.control);
  return std::move(*result);
}

}  // namespace

ToolResult answer_hands_call(McpSession& session, const Result<ToolRequest>& call) {
  if (session.kind == McpClient::Outside) return outside_answer(session, call);
  return brain_child_answer(session, call);
}

}  // namespace sorvel

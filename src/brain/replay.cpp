#include "brain/replay.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app_run/records.h"
#include "brain/records.h"
#include "hands/executor.h"
#include "hands/tool_call.h"
#include "hands/turn.h"
#include "text.h"

namespace sorvel {

namespace {

constexpr std::uint32_t replay_picture_side = 1024;
constexpr std::size_t failure_chars = 300;
constexpr std::string_view replay_done = "Done, from the steps that worked before, with no brain.";

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return first_chars(line, failure_chars);
}

}  // namespace

std::optional<PreviousTask> replay_saved_steps(RequestContext& context, BrainSessions& sessions,
                                               const std::string& request, const Routine& routine) {
  ControlState& control = *context.control;
  const LiveLink& live = context.door->live;
  Result<std::uint64_t> turn = control.live_may_start(false, WatchMode::Ignore, false);
  if (!turn) {
    // Nothing ran, but the person asked: say why rather than stay silent.
    live.set_answer(turn.error());
    return std::nullopt;
  }
  const Instant start = context.platform->clock_now();
  auto hands =
      hands_with_store(std::make_shared<Hands>(context.control, live, replay_picture_side), sessions.notes);
  live.show_request_caption(request);
  live.show_status("Doing it from saved steps\u2026");

  for (std::size_t at = 0; at < routine.steps.size(); at += replay_chunk_steps) {
    const std::size_t end = std::min(routine.steps.size(), at + replay_chunk_steps);
    nlohmann::json call = {{"action", "steps"}, {"steps", nlohmann::json::array()}};
    for (std::size_t i = at; i < end; ++i) call["steps"].push_back(routine.steps[i]);
    HandsResult<ToolResult> ran = run_tool_call(*hands, *turn, parse_tool_call("act", call));
    if (!ran && ran.error().turn_over()) {
      finish_saved_steps_request(context, sessions, request, start, *hands, "stopped", std::nullopt);
      return std::nullopt;
    }
    if (ran && !ran->is_error) continue;
    const std::string failure = ran ? ran->text : *ran.error().sentence;
    control.live_finish_turn(*turn);
    (void)delete_routine(*context.routines, routine.app, routine.request);
    const std::string line = first_line(failure);
    context.said_log->push_said_line(SaidLineKind::Note, "The saved steps did not work any more.");
    finish_saved_steps_request(context, sessions, request, start, *hands, "error", std::nullopt);
    return PreviousTask{
        request,
        fmt::format("it was done from steps saved earlier, which stopped ({}); the app may have "
                    "changed",
                    line),
        turn_done_steps(*hands), context.platform->clock_now(), false};
  }
  live.say(replay_done);
  control.live_finish_turn_timed(*turn);
  context.said_log->push_said_line(SaidLineKind::Sorvel, replay_done, context.platform->clock_now() - start);
  finish_saved_steps_request(context, sessions, request, start, *hands, "finished", std::string(replay_done));
  return std::nullopt;
}

}  // namespace sorvel

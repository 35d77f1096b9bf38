#include "brain/request_end.h"

#include <fmt/format.h>

#include "app_run/records.h"
#include "brain/job_start.h"
#include "brain/way.h"
#include "hands/turn.h"
#include "history.h"
#include "routines.h"
#include "settings.h"
#include "speed.h"

namespace sorvel {

void finish_request_record(RequestContext& context, const TaskTimesRow& row, std::string_view answer,
                           const std::vector<std::string>& steps, std::optional<FileActionRecord> undo) {
  const Platform& platform = *context.platform;
  write_task_times(platform, TaskTimes{row.picture, row.took, row.first_action, row.list, row.brain,
                                       row.request, row.how, row.replies});
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(row.took).count();
  HistoryRecord record = new_history_record(platform, row.request, answer, row.brain, row.how,
                                            took_ms < 0 ? 0 : static_cast<std::uint64_t>(took_ms));
  record = set_history_steps(std::move(record), steps);
  record.undo = std::move(undo);
  push_history(*context.history, std::move(record));
}

std::string phase_word(ControlPhase phase) {
  switch (phase) {
    case ControlPhase::Paused:
    case ControlPhase::Typing:
      return "taken over";
    case ControlPhase::Stopped:
      return "stopped";
    default:
      return "error";
  }
}

bool answer_without_brain(RequestContext& context, const std::string& answer, bool refused,
                          std::optional<Instant> timed_from) {
  const LiveLink& live = context.door->live;
  Result<std::uint64_t> turn = context.control->live_may_start(false, WatchMode::Ignore, true);
  if (!turn) {
    // The change is made; say so beside why nothing more could happen.
    live.set_answer(answer + " " + turn.error());
    return false;
  }
  if (refused) {
    context.control->live_finish_turn_and_say(*turn, answer);
    return true;
  }
  live.say(answer);
  context.control->live_finish_turn_timed(*turn);
  std::optional<Duration> took;
  if (timed_from) took = context.platform->clock_now() - *timed_from;
  context.said_log->push_said_line(SaidLineKind::Sorvel, answer, took);
  return true;
}

std::string brain_word(const BrainChoice& choice) {
  // The local model's folder stays out of the records.
  return choice.kind == BrainChoice::Kind::Local ? "local" : brain_choice_text(choice);
}

namespace {

// Fewer steps than this are quicker to ask a brain for again than to keep.
constexpr std::size_t learned_steps_least = 2;

// Keeps what the hands did as the routine that waits for the person's Keep,
// and offers it.
void offer_learned_steps(RequestContext& context, const std::string& request, Hands& hands) {
  if (!context.routines) return;
  std::optional<LearnedActions> learned = learned_actions(hands);
  if (!learned || learned->actions.size() < learned_steps_least) return;
  const std::vector<nlohmann::json> steps(learned->actions.begin(), learned->actions.end());
  if (!record_steps(*context.routines, learned->app, request, steps)) return;
  context.said_log->push_said_line(
      SaidLineKind::Keep,
      fmt::format("I learned the steps for this in {}. Keep them, so next time needs no brain?",
                  learned->app));
}

std::string outcome_of(std::string_view how) {
  if (how == "changed course") return "the user changed course";
  if (how == "taken over") return "the user took over";
  if (how == "stopped") return "the user stopped it";
  return "it ended with a problem";
}

}  // namespace

void end_brain_turn(RequestContext& context, BrainSessions& sessions, BrainTurnEnd end,
                    const std::optional<BrainOutcome>& outcome, Hands& hands) {
  const Platform& platform = *context.platform;
  const bool finished = outcome && outcome->finished;
  const std::vector<std::string> done_steps = turn_done_steps(hands);
  // Steps are learned only from a turn that did the whole request itself in
  // front of the person, and never while nothing may leave memory unasked.
  if (finished && may_act_directly(context) && !end.previous &&
      !read_bool_setting(platform, "private").value_or(false))
    offer_learned_steps(context, end.request, hands);
  std::string how;
  std::string answer;
  if (!finished) {
    how = context.control->live_turn_superseded(end.turn) ? "changed course"
                                                          : phase_word(context.control->live_phase());
    PreviousTask task;
    task.request = end.previous ? end.previous->request + ", then " + end.request : end.request;
    task.outcome = outcome_of(how);
    if (end.previous) task.steps = end.previous->steps;
    task.steps.insert(task.steps.end(), done_steps.begin(), done_steps.end());
    task.ended_at = platform.clock_now();
    task.background = end.background;
    sessions.previous = std::move(task);
    // The bar already shows why the work stopped, so this is only recorded.
    answer = how == "changed course" ? "(The user changed course before it was finished.)"
                                     : "(This was stopped before it was finished.)";
  } else {
    answer = outcome->answer.empty() ? "Done." : outcome->answer;
    context.said_log->push_said_line(SaidLineKind::Sorvel, answer, platform.clock_now() - end.turn_start);
    if (!outcome->answer.empty()) context.door->live.say(answer);
    context.control->live_finish_turn_timed(end.turn);
    how = "finished";
  }

  sessions.exchanges.push_back(Exchange{end.request, answer});
  while (sessions.exchanges.size() > exchanges_kept) sessions.exchanges.pop_front();

  TaskTimesRow row;
  row.brain = brain_word(end.choice) + (outcome ? outcome->label_suffix : std::string());
  row.request = end.request;
  if (auto first = turn_first_action_time(hands))
    row.first_action = *first < end.turn_start ? Duration{0} : *first - end.turn_start;
  row.took = platform.clock_now() - end.turn_start;
  row.replies = outcome ? outcome->steps : 0;
  row.how = how;
  if (end.may_act && hands.last_picture.load() != 0) row.picture = hands.picture_side.load();
  row.list = turn_mean_list_time(hands);
  finish_request_record(context, row, answer, done_steps, std::nullopt);

  if (finished && how == "finished") {
    if (auto offer = read_job_offer(hands)) start_job(context, offer->task, offer->task, offer->folder);
  }
}

}  // namespace sorvel

#pragma once
// The end of every request: its answer on screen, its row in
// task-times.csv and its record in the history list, and for a brain turn
// the exchange, the previous task and a job the brain offered.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/sessions.h"
#include "instant/action_record.h"
#include "live/control.h"

namespace sorvel {

struct RequestContext;
struct Hands;

struct TaskTimesRow {
  std::string brain;
  std::string request;
  std::optional<Duration> first_action;
  Duration took{0};
  std::uint32_t replies = 0;
  std::string how;
  std::optional<std::uint32_t> picture;
  std::optional<Duration> list;
};

void finish_request_record(RequestContext& context, const TaskTimesRow& row, std::string_view answer,
                           const std::vector<std::string>& steps, std::optional<FileActionRecord> undo);

// "taken over", "stopped" or "error", from the phase the work ended in.
std::string phase_word(ControlPhase phase);

// Shows the answer of a command that needs no brain in a turn of its own: a
// refused answer ends the turn with it on screen, any other is said and
// logged (with the time since `timed_from` when given). When no turn may
// start, the answer and the refusal are shown together and false comes back.
bool answer_without_brain(RequestContext& context, const std::string& answer, bool refused,
                          std::optional<Instant> timed_from);

// The word of the brain in task-times.csv and the history.
std::string brain_word(const BrainChoice& choice);

struct BrainTurnEnd {
  BrainChoice choice;
  std::uint64_t turn = 0;
  Instant turn_start{0};
  std::string request;
  std::optional<PreviousTask> previous;  // kept for this request
  bool may_act = false;                  // the turn could act (its pictures count)
  bool background = false;
};

// Ends a brain turn that ran: an error (already reported) leaves the outcome
// empty and counts as a turn that did not finish.
void end_brain_turn(RequestContext& context, BrainSessions& sessions, BrainTurnEnd end,
                    const std::optional<BrainOutcome>& outcome, Hands& hands);

}  // namespace sorvel

#pragma once
// What the brain worker keeps from one request to the next. Only the worker
// thread touches it, so it has no lock of its own.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain_choice.h"
#include "notes.h"
#include "system/platform.h"

namespace sorvel {

struct RequestContext;
struct Hands;

struct Exchange {
  std::string asked;
  std::string answered;
  bool operator==(const Exchange&) const = default;
};

inline constexpr std::size_t exchanges_kept = 10;

// What was being done when the last brain request did not finish.
struct PreviousTask {
  std::string request;
  std::string outcome;
  std::vector<std::string> steps;
  Instant ended_at{0};
  bool background = false;
  bool operator==(const PreviousTask&) const = default;
};

// What one brain turn gave back.
struct BrainOutcome {
  bool finished = false;
  std::string answer;
  std::uint32_t steps = 0;
  // " quick" or " quick>clever" after the brain's word, when the turn began
  // on the quick model.
  std::string label_suffix;
};

struct BrainTurnAsk {
  BrainChoice choice;
  std::uint64_t turn = 0;
  std::shared_ptr<Hands> hands;  // only when the turn may act
  std::string text;
  bool quick = false;
};

struct BrainSessions;
// Runs one brain turn; an error is the sentence for the person.
using BrainRunner = std::function<Result<BrainOutcome>(RequestContext&, BrainSessions&, const BrainTurnAsk&)>;

// A kept Claude Code or Codex session; empty until a turn or the warm start
// opens one.
struct KeptSession {
  bool open = false;
};

struct BrainSessions {
  KeptSession claude_code;
  KeptSession codex;
  KeptSession local_model;
  std::deque<Exchange> exchanges;
  std::optional<PreviousTask> previous;
  std::optional<BrainChoice> brain;
  std::shared_ptr<ConversationNotes> notes = std::make_shared<ConversationNotes>();
  std::uint64_t turns = 0;
  BrainRunner run_brain;  // the real runner unless a test scripts one
};

}  // namespace sorvel

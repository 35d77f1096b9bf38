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

#include "brain/messages.h"
#include "brain_choice.h"
#include "notes.h"
#include "system/platform.h"

namespace sorvel {

struct RequestContext;
struct DoorState;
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

// A kept Claude Code child as its back end keeps it; dropping it kills the
// child, waits for it and releases its tool token.
struct ClaudeSession {
  virtual ~ClaudeSession() = default;
  std::string prompt;
  bool may_act = false;
};

// A kept codex app-server child; dropping it ends it as above.
struct CodexSession {
  virtual ~CodexSession() = default;
  std::string prompt;
  bool may_act = false;
  std::uint32_t turns = 0;
};

// The running local model server; dropping it kills and waits for the child.
struct LocalModelServer {
  virtual ~LocalModelServer() = default;
  std::shared_ptr<const MessagesClient> client;
  bool ready = false;
  bool sees_pictures = false;  // a picture projector was found with the model
};

struct ClaudeCodeSlot {
  std::unique_ptr<ClaudeSession> session;
  // Survives the end of a child, so the next child resumes the conversation.
  std::optional<std::string> resume_id;
  std::optional<Instant> last_request;
  PlatformPtr platform;
  std::shared_ptr<DoorState> door;
  std::uint64_t tokens = 0;  // the conversation's size as its last turn reported it
};

struct CodexSlot {
  std::unique_ptr<CodexSession> session;
  std::optional<Instant> last_request;
  PlatformPtr platform;
  std::shared_ptr<DoorState> door;
};

class BrainBackEnds;
// The back ends built on this system.
std::shared_ptr<BrainBackEnds> built_back_ends();

struct BrainSessions {
  ClaudeCodeSlot claude_code;
  std::unique_ptr<LocalModelServer> local_model;
  CodexSlot codex;
  std::deque<Exchange> exchanges;
  std::optional<PreviousTask> previous;
  std::optional<BrainChoice> brain;
  std::shared_ptr<ConversationNotes> notes = std::make_shared<ConversationNotes>();
  std::uint64_t turns = 0;
  BrainRunner run_brain;  // the real runner unless a test scripts one
  std::shared_ptr<BrainBackEnds> back_ends = built_back_ends();
};

}  // namespace sorvel

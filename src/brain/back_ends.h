#pragma once
// The brain back ends as the runner reaches them: Gemini Live, Claude Code,
// Codex and the local model server, each built in src/brain.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brain/sessions.h"
#include "live.h"
#include "result.h"

namespace sorvel {

// What a Gemini Live session is given for one request.
struct LiveSessionAsk {
  std::string address;
  std::string model;
  std::string prompt;
  const std::deque<Exchange>* exchanges = nullptr;
  Hands* hands = nullptr;
  std::string key;
  std::chrono::milliseconds timeout{0};
  std::uint64_t turn = 0;
  std::string text;
};

class BrainBackEnds {
 public:
  virtual ~BrainBackEnds() = default;

  // Local model server.
  [[nodiscard]] virtual Result<std::unique_ptr<LocalModelServer>> start_local_model_server(
      const PlatformPtr& platform, const std::filesystem::path& folder) = 0;
  // Checks the server once: a sentence when it is lost, else whether it is ready.
  [[nodiscard]] virtual Result<bool> wait_local_model_ready(LocalModelServer& server) = 0;

  // Gemini Live: one whole session per request.
  [[nodiscard]] virtual Result<BrainOutcome> open_live_session(const LiveLink& live, ControlState& control,
                                                               const LiveSessionAsk& ask) = 0;

  // Claude Code.
  [[nodiscard]] virtual Done start_claude_session(ClaudeCodeSlot& slot, const std::string& prompt,
                                                  bool may_act) = 0;
  virtual void set_claude_model(ClaudeCodeSlot& slot, std::string_view model) = 0;
  // Drops what an earlier turn left waiting; a session id among it becomes
  // the slot's resume id.
  virtual void drop_waiting_claude_events(ClaudeCodeSlot& slot) = 0;
  // Fills the outcome; a sentence when the turn failed.
  [[nodiscard]] virtual std::optional<std::string> ask_claude_turn(ClaudeCodeSlot& slot,
                                                                   ControlState& control, std::uint64_t turn,
                                                                   const std::string& message,
                                                                   BrainOutcome& outcome) = 0;
  virtual void end_claude_session(ClaudeCodeSlot& slot) = 0;

  // Codex.
  [[nodiscard]] virtual Done start_codex(CodexSlot& slot, const std::string& prompt, bool may_act) = 0;
  [[nodiscard]] virtual std::optional<std::string> run_codex_turn(CodexSlot& slot, ControlState& control,
                                                                  std::uint64_t turn,
                                                                  const std::string& message,
                                                                  BrainOutcome& outcome) = 0;
  virtual void end_codex_session(CodexSlot& slot) = 0;
};

}  // namespace sorvel

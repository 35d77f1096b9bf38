#include "brain/back_ends.h"

#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/live/session.h"
#include "brain/local_model.h"
#include "brain/mod.h"
#include "brain/observer.h"

namespace sorvel {

namespace {

class SystemBackEnds final : public BrainBackEnds {
 public:
  Result<std::unique_ptr<LocalModelServer>> start_local_model_server(
      const PlatformPtr& platform, const std::filesystem::path& folder) override {
    return sorvel::start_local_model_server(platform, system_local_model(), folder);
  }
  Result<bool> wait_local_model_ready(LocalModelServer& server) override {
    return sorvel::wait_local_model_ready(server);
  }
  Result<BrainOutcome> open_live_session(const LiveLink& live, ControlState& control,
                                         const LiveSessionAsk& ask) override {
    LiveStart start{live, ask.address};
    start.model = ask.model;
    start.system_text = ask.prompt;
    if (ask.exchanges) start.exchanges.assign(ask.exchanges->begin(), ask.exchanges->end());
    start.hands = ask.hands;
    start.key = ask.key;
    start.control = &control;
    start.idle_limit = ask.timeout;
    return sorvel::open_live_session(start, ask.turn, ask.text);
  }
  Done start_claude_session(ClaudeCodeSlot& slot, const std::string& prompt, bool may_act) override {
    return sorvel::start_claude_session(slot, prompt, may_act, seams_);
  }
  void set_claude_model(ClaudeCodeSlot& slot, std::string_view model) override {
    sorvel::set_claude_model(slot, model, seams_.poll);
  }
  void drop_waiting_claude_events(ClaudeCodeSlot& slot) override { sorvel::drop_waiting_claude_events(slot); }
  std::optional<std::string> ask_claude_turn(ClaudeCodeSlot& slot, ControlState& control, std::uint64_t turn,
                                             const std::string& message, BrainOutcome& outcome) override {
    Done asked = sorvel::ask_claude_turn(slot, control, turn, message, outcome, seams_.poll);
    if (!asked) return asked.error();
    return std::nullopt;
  }
  void end_claude_session(ClaudeCodeSlot& slot) override { sorvel::end_claude_session(slot); }
  Done start_codex(CodexSlot& slot, const std::string& prompt, bool may_act) override {
    return sorvel::start_codex(slot, prompt, may_act, seams_);
  }
  std::optional<std::string> run_codex_turn(CodexSlot& slot, ControlState& control, std::uint64_t turn,
                                            const std::string& message, BrainOutcome& outcome) override {
    auto* session = dynamic_cast<RunningCodex*>(slot.session.get());
    if (!session || !slot.door) return std::string(brain_text::codex_not_started);
    RequestObserver observer(*slot.door, control, turn);
    Done ran = sorvel::run_codex_turn(observer, *session, message, outcome);
    if (!ran) return ran.error();
    return std::nullopt;
  }
  void end_codex_session(CodexSlot& slot) override { sorvel::end_codex_session(slot); }

 private:
  BrainChildSeams seams_ = system_child_seams();
};

}  // namespace

std::shared_ptr<BrainBackEnds> built_back_ends() {
  return std::make_shared<SystemBackEnds>();
}

}  // namespace sorvel

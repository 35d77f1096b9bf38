#include "later/back_ends.h"

#include "brain/live/session.h"
#include "brain/local_model.h"

namespace sorvel {

namespace {

class NotBuiltBackEnds final : public BrainBackEnds {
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
  Done start_claude_session(ClaudeCodeSlot&, const std::string&, bool) override {
    return fail(std::string(back_ends_text::claude_code));
  }
  void set_claude_model(ClaudeCodeSlot&, std::string_view) override {}
  void drop_waiting_claude_events(ClaudeCodeSlot&) override {}
  std::optional<std::string> ask_claude_turn(ClaudeCodeSlot&, ControlState&, std::uint64_t,
                                             const std::string&, BrainOutcome&) override {
    return std::string(back_ends_text::claude_code);
  }
  void end_claude_session(ClaudeCodeSlot& slot) override { slot.session.reset(); }
  Done start_codex(CodexSlot&, const std::string&, bool) override {
    return fail(std::string(back_ends_text::codex));
  }
  std::optional<std::string> run_codex_turn(CodexSlot&, ControlState&, std::uint64_t, const std::string&,
                                            BrainOutcome&) override {
    return std::string(back_ends_text::codex);
  }
  void end_codex_session(CodexSlot& slot) override { slot.session.reset(); }
};

}  // namespace

std::shared_ptr<BrainBackEnds> built_back_ends() {
  return std::make_shared<NotBuiltBackEnds>();
}

}  // namespace sorvel

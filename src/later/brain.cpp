#include "later/brain.h"

#include "app_run/records.h"

namespace sorvel {

Result<BrainOutcome> run_brain(RequestContext&, BrainSessions&, const BrainTurnAsk&) {
  return fail("Brains are not built yet, so I cannot answer that.");
}

Done start_claude_session(KeptSession&, const std::string&, bool) {
  return fail("Brains are not built yet.");
}

Done start_codex(KeptSession&, const std::string&, bool) {
  return fail("Brains are not built yet.");
}

std::optional<SpokenSetting> parse_spoken_setting(std::string_view) {
  return std::nullopt;
}

void start_job(RequestContext& context, std::string_view, std::string_view, std::optional<std::string>) {
  context.door->live.set_answer("File jobs are not built yet.");
}

ReplayOutcome replay_saved_steps(RequestContext&, std::string_view) {
  return {};
}

}  // namespace sorvel

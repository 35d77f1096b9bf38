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

}  // namespace sorvel

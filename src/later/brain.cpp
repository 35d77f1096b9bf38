#include "later/brain.h"

#include "app_run/records.h"

namespace sorvel {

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

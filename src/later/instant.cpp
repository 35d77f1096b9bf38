#include "later/instant.h"

#include "app_run/records.h"

namespace sorvel {

namespace {
constexpr std::string_view not_built = "File actions are not built on this system yet.";
}

std::optional<InstantPlan> match_instant(InstantState&, std::string_view) {
  return std::nullopt;
}

HandsResult<std::string> run_instant_plan(InstantState&, std::uint64_t, const InstantPlan& plan) {
  if (plan.kind == InstantPlan::Kind::Answer) return plan.text;
  return refuse("Instant commands are not built yet.");
}

std::optional<std::string> clean_bengali_request(std::string_view) {
  return std::nullopt;
}

FileWork undo_chosen_actions(InstantState&, const std::vector<std::filesystem::path>&) {
  return FileWork{false, std::string(not_built)};
}

FileWork undo_last_action(InstantState&, const FileActionRecord&) {
  return FileWork{false, std::string(not_built)};
}

std::optional<FileActionRecord> last_file_action(InstantState&) {
  return std::nullopt;
}

std::optional<Instant> last_instant_time(InstantState&) {
  return std::nullopt;
}

std::optional<FirstStep> split_chained_request(RequestContext&, std::string_view) {
  return std::nullopt;
}

}  // namespace sorvel

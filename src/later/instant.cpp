#include "later/instant.h"

#include "app_run/records.h"

namespace sorvel {

namespace {
constexpr std::string_view not_built = "File actions are not built on this system yet.";
}

HandsResult<std::string> run_instant_plan(InstantState&, std::uint64_t, const InstantPlan& plan) {
  if (const auto* say = std::get_if<instant_plan::Say>(&plan)) return say->text;
  return refuse("Carrying out instant commands is not built yet.");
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

}  // namespace sorvel

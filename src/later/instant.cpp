#include "later/instant.h"

#include "app_run/records.h"

namespace sorvel {

namespace {
constexpr std::string_view not_built = "File actions are not built on this system yet.";
}

HandsResult<std::string> run_files_plan(InstantState&, std::uint64_t, const InstantPlan&) {
  return refuse(std::string(not_built));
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

}  // namespace sorvel

#pragma once
// Stands in for the file actions of the instant commands until they are
// built: recycling and undo refuse, and no file action is ever kept. Chained
// requests are not recognised either.
// The issue that builds the instant commands replaces this file whole.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "act/action.h"
#include "instant/action_record.h"
#include "system/platform.h"

namespace sorvel {

struct InstantState;
struct RequestContext;

// What the file-action worker made of a start: it took the work and gives
// its answer, or it refused, with a sentence or without one.
struct FileWork {
  bool taken = false;
  std::optional<std::string> sentence;
};
FileWork undo_chosen_actions(InstantState& instant, const std::vector<std::filesystem::path>& paths);
FileWork undo_last_action(InstantState& instant, const FileActionRecord& record);
std::optional<FileActionRecord> last_file_action(InstantState& instant);
std::optional<Instant> last_instant_time(InstantState& instant);

// The step that opens the app a chained request starts with ("open notepad
// and then ..."), and the app's display name.
struct FirstStep {
  Action action;
  std::string name;
};
// Not built: no request is a chain.
std::optional<FirstStep> split_chained_request(RequestContext& context, std::string_view request);

}  // namespace sorvel

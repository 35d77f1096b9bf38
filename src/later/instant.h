#pragma once
// Stands in for the instant commands until they are built: no request
// matches one, a plan runs only as far as its ready answer, no Bengali
// request is rewritten, chained requests are not recognised, and recycling
// and undo refuse, so no file action is ever kept.
// The issue that builds the instant commands replaces this file whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "act/action.h"
#include "hands/turn.h"
#include "instant/action_record.h"
#include "system/platform.h"

namespace sorvel {

struct InstantState;
struct RequestContext;

// What the instant commands made of a request. Answer and timer plans never
// touch the mouse, the keyboard, windows or files; every other kind does.
struct InstantPlan {
  enum class Kind : std::uint8_t { Answer, Timer, Acting };
  Kind kind = Kind::Acting;
  std::string text;  // the ready reply of an answer plan
};

std::optional<InstantPlan> match_instant(InstantState& instant, std::string_view request);
// Its reply, its failure sentence, or turn over when the work was cut off.
HandsResult<std::string> run_instant_plan(InstantState& instant, std::uint64_t turn, const InstantPlan& plan);
// The request in the English command forms; none when nothing changed.
std::optional<std::string> clean_bengali_request(std::string_view request);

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

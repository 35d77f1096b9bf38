#include "routines.h"

#include <algorithm>
#include <array>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

// Far above 100 routines of 30 steps, so only a file that is not Sorvel's
// counts as too long.
constexpr std::size_t file_limit = 16u << 20;

bool same_routine(const Routine& a, const Routine& b) {
  return a.app == b.app && a.request == b.request;
}

nlohmann::json routines_json(const std::vector<Routine>& routines) {
  nlohmann::json all = nlohmann::json::array();
  for (const Routine& routine : routines) {
    nlohmann::json element = nlohmann::json::object();
    element["app"] = routine.app;
    element["request"] = routine.request;
    element["steps"] = routine.steps;
    all.push_back(std::move(element));
  }
  return all;
}

void take_text(RoutineStore& store, const StoreRead& read) {
  RoutinesText text;
  if (read.kind == StoreRead::Kind::Read) text = read_routines_text(read.bytes);
  if (text.lost) store.file.keep_copy_before_rewrite();
  // The file's routines come first; this run's follow and win over the
  // file's for the same app and request, as a keep would have.
  std::erase_if(text.routines, [&](const Routine& old) {
    return std::any_of(store.routines.begin(), store.routines.end(),
                       [&](const Routine& now) { return same_routine(old, now); });
  });
  text.routines.insert(text.routines.end(), std::make_move_iterator(store.routines.begin()),
                       std::make_move_iterator(store.routines.end()));
  store.routines = std::move(text.routines);
  store.file_read = true;
}

}  // namespace

std::string normalise_request(std::string_view request) {
  std::vector<std::string> words = split_words(request);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 && words[i] == "sorvel") continue;
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  return out;
}

bool is_replayable_step(const nlohmann::json& step) {
  if (!step.is_object()) return false;
  auto action = step.find("action");
  if (action == step.end() || !action->is_string()) return false;
  static constexpr std::array<std::string_view, 5> replayable{"app", "keys", "wait", "click", "website"};
  const std::string& word = action->get_ref<const std::string&>();
  if (std::find(replayable.begin(), replayable.end(), word) == replayable.end()) return false;
  return !step.contains("x") && !step.contains("y") && !step.contains("text");
}

namespace {

bool replayable_steps(const nlohmann::json& steps) {
  if (!steps.is_array() || steps.empty() || steps.size() > routine_steps_limit) return false;
  return std::all_of(steps.begin(), steps.end(), is_replayable_step);
}

}  // namespace

std::optional<Routine> read_saved_steps(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto steps = element.find("steps");
  auto app = element.find("app");
  auto request = element.find("request");
  if (steps == element.end() || !replayable_steps(*steps)) return std::nullopt;
  if (app == element.end() || !app->is_string() || request == element.end() || !request->is_string())
    return std::nullopt;
  Routine routine;
  routine.app = to_lower(app->get_ref<const std::string&>());
  routine.request = normalise_request(request->get_ref<const std::string&>());
  routine.steps.assign(steps->begin(), steps->end());
  return routine;
}

std::string routines_text(const std::vector<Routine>& routines) {
  return routines_json(routines).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

RoutinesText read_routines_text(std::string_view text) {
  RoutinesText out;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return out;
  nlohmann::json all = nlohmann::json::parse(text, nullptr, false);
  if (!all.is_array()) {
    out.lost = true;
    return out;
  }
  for (const auto& element : all)
    if (auto routine = read_saved_steps(element)) out.routines.push_back(std::move(*routine));
  // A skipped element, a request normalised anew, a key the routine does not
  // keep: all would be gone after a rewrite.
  out.lost = routines_json(out.routines) != all;
  return out;
}

std::optional<std::string> load_routines(RoutineStore& store, std::optional<std::filesystem::path> path) {
  std::lock_guard guard(store.lock);
  store.file = StoreFile(std::move(path), file_limit);
  store.routines.clear();
  store.file_read = false;
  StoreRead read = store.file.read();
  if (read.kind == StoreRead::Kind::Unreadable) return unreadable_store_line("saved-steps.json", read.error);
  take_text(store, read);
  return std::nullopt;
}

bool save_routines(RoutineStore& store) {
  if (!store.file_read) {
    StoreRead read = store.file.read();
    if (read.kind == StoreRead::Kind::Unreadable) return false;
    take_text(store, read);
  }
  return store.file.write(routines_text(store.routines)).has_value();
}

bool record_steps(RoutineStore& store, std::string_view app, std::string_view request,
                  const std::vector<nlohmann::json>& steps) {
  Routine routine{to_lower(app), normalise_request(request), steps};
  if (routine.request.empty() || steps.empty() || steps.size() > routine_steps_limit) return false;
  if (!std::all_of(steps.begin(), steps.end(), is_replayable_step)) return false;
  std::lock_guard guard(store.pending_lock);
  store.pending = std::move(routine);
  return true;
}

std::optional<KeptRoutine> keep_pending_steps(RoutineStore& store) {
  std::optional<Routine> routine;
  {
    std::lock_guard guard(store.pending_lock);
    routine = std::exchange(store.pending, std::nullopt);
  }
  if (!routine) return std::nullopt;
  std::lock_guard guard(store.lock);
  std::erase_if(store.routines, [&](const Routine& old) { return same_routine(old, *routine); });
  store.routines.push_back(*routine);
  // Only one goes, so a longer list read from the file stays as long.
  if (store.routines.size() > routines_kept) store.routines.erase(store.routines.begin());
  const bool written = save_routines(store);
  return KeptRoutine{std::move(*routine), written};
}

void clear_pending_steps(RoutineStore& store) {
  std::lock_guard guard(store.pending_lock);
  store.pending.reset();
}

std::optional<Routine> find_routine(RoutineStore& store, std::string_view app, std::string_view request) {
  const Routine wanted{to_lower(app), normalise_request(request), {}};
  std::lock_guard guard(store.lock);
  for (const Routine& routine : store.routines)
    if (same_routine(routine, wanted)) return routine;
  return std::nullopt;
}

bool delete_routine(RoutineStore& store, std::string_view app, std::string_view request) {
  const Routine wanted{to_lower(app), normalise_request(request), {}};
  std::lock_guard guard(store.lock);
  std::erase_if(store.routines, [&](const Routine& old) { return same_routine(old, wanted); });
  return save_routines(store);
}

ForgottenRoutines forget_all_routines(RoutineStore& store) {
  clear_pending_steps(store);
  std::lock_guard guard(store.lock);
  ForgottenRoutines out;
  if (!store.file_read) {
    // Forgetting all means the file's routines too: they are read first, so
    // the count and the written file both hold them.
    StoreRead read = store.file.read();
    if (read.kind == StoreRead::Kind::Unreadable) return {store.routines.size(), false};
    take_text(store, read);
  }
  out.count = store.routines.size();
  std::vector<Routine> old = std::move(store.routines);
  store.routines.clear();
  // What is forgotten is not kept aside, and older kept copies go too.
  out.written = store.file.clear_write(routines_text(store.routines)).has_value();
  if (!out.written) {
    store.routines = std::move(old);
    return out;
  }
  if (auto left = store.file.remove_kept_copies(); !left.empty())
    out.copies_left = copies_left_sentence(left);
  return out;
}

std::vector<Routine> list_routines(RoutineStore& store) {
  std::lock_guard guard(store.lock);
  return store.routines;
}

}  // namespace sorvel

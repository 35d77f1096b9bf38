#include "brain/records.h"

#include <algorithm>

#include "app_run/records.h"
#include "brain/instant_entry.h"
#include "brain/request_end.h"
#include "brain/sessions.h"
#include "hands/turn.h"
#include "job/folder_rules.h"
#include "unicode.h"

namespace sorvel {

namespace {

Duration since(const RequestContext& context, Instant start) {
  const Instant now = context.platform->clock_now();
  return now > start ? now - start : Duration{0};
}

void record_job(RequestContext& context, Instant start, const std::string& request, const std::string& how,
                const std::string& answer) {
  TaskTimesRow row;
  row.brain = "job";
  row.request = request;
  row.took = since(context, start);
  row.how = how;
  finish_request_record(context, row, answer, {}, std::nullopt);
}

bool holds(const KeyChord& keys, Key::Kind kind) {
  return std::any_of(keys.begin(), keys.end(), [&](const Key& k) { return k.kind == kind; });
}

}  // namespace

void finish_saved_steps_request(RequestContext& context, BrainSessions& sessions, const std::string& request,
                                Instant start, Hands& hands, const std::string& how,
                                const std::optional<std::string>& answer) {
  if (answer) add_exchange(sessions, request, *answer);
  TaskTimesRow row;
  row.brain = "saved steps";
  row.request = request;
  if (std::optional<Instant> first = turn_first_action_time(hands))
    row.first_action = *first > start ? *first - start : Duration{0};
  row.took = since(context, start);
  row.how = how;
  row.list = turn_mean_list_time(hands);
  finish_request_record(context, row, answer.value_or(std::string(replay_unfinished)), turn_done_steps(hands),
                        std::nullopt);
}

void refuse_job(RequestContext& context, Instant start, const std::string& request,
                const std::string& sentence) {
  context.door->live.set_answer(sentence);
  record_job(context, start, request, "refused", sentence);
}

void record_job_end(RequestContext& context, Instant start, const std::string& request,
                    const std::string& how, const std::string& answer) {
  record_job(context, start, request, how, answer);
}

std::optional<std::filesystem::path> job_folder_choice(std::optional<std::filesystem::path> found,
                                                       const RequestContext& context, std::string_view task) {
  if (found) return found;
  return find_job_folder(*context.platform, task);
}

bool key_chord_test(const KeyChord& keys, bool messaging_app, bool risky_words) {
  if (holds(keys, Key::Kind::Backspace) || holds(keys, Key::Kind::Delete)) return true;
  return holds(keys, Key::Kind::Enter) && (messaging_app || risky_words || keys.size() > 1);
}

std::vector<std::string> size_rows_text(std::span<const UiElement> rows) {
  std::vector<std::string> out;
  for (const UiElement& row : rows) out.push_back("\"" + std::string(first_code_points(row.name, 30)) + "\"");
  return out;
}

}  // namespace sorvel

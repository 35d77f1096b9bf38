#pragma once
// The records of requests that end without a brain turn of their own: a
// replay of saved steps and a job request refused or ended before the job
// takes over; beside them the small tests that the guide loop and the
// picture-size test share with the brains.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/keys.h"
#include "system/platform.h"

namespace sorvel {

struct RequestContext;
struct BrainSessions;
struct Hands;

// The answer a replay that did not finish leaves in the history.
inline constexpr std::string_view replay_unfinished = "(The saved steps did not finish it.)";

void finish_saved_steps_request(RequestContext& context, BrainSessions& sessions, const std::string& request,
                                Instant start, Hands& hands, const std::string& how,
                                const std::optional<std::string>& answer);

// Shows the refusal and records the job request as refused.
void refuse_job(RequestContext& context, Instant start, const std::string& request,
                const std::string& sentence);
void record_job_end(RequestContext& context, Instant start, const std::string& request,
                    const std::string& how, const std::string& answer);

// The folder already found, else the one the task's words name.
std::optional<std::filesystem::path> job_folder_choice(std::optional<std::filesystem::path> found,
                                                       const RequestContext& context, std::string_view task);

// Whether a keys step needs the person's yes: deleting always does, Enter
// when it may send something.
bool key_chord_test(const KeyChord& keys, bool messaging_app, bool risky_words);

// The names as quoted texts of at most 30 characters each.
std::vector<std::string> size_rows_text(std::span<const UiElement> rows);

}  // namespace sorvel

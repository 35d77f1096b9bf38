#pragma once
// Phrase tests that several request stages share.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace sorvel {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

std::string join_words(const std::vector<std::string>& words);

// The text lower-cased, every character that is not a letter, digit or white
// space dropped, and the white space folded to single spaces.
std::string command_form(std::string_view text);

// The rest of `text` after the first prefix (in list order) that its lower
// case `lowered` begins with, trimmed; none when none fits.
std::optional<std::string> strip_first_prefix(std::span<const std::string_view> prefixes,
                                              std::string_view lowered, std::string_view text);

// Whether the whole text turns one of the named settings on or off ("turn
// off the wake word", "voice id on", "use private mode"); none when it is
// no such phrase.
enum class OnOff : std::uint8_t { On, Off };
std::optional<OnOff> match_setting_words(std::string_view text, std::span<const std::string_view> names);

// The rest after the first leading word of the list and a space, without a
// following "the "; none when no word leads.
std::optional<std::string_view> strip_setting_prefix(std::string_view text,
                                                     std::span<const std::string_view> words);

// The task of a request for a file job ("as a job: ...", "... as a job").
std::optional<std::string> job_request_task(std::string_view request);

enum class SessionCommand { NewSession, ForgetEverything };
std::optional<SessionCommand> session_command(std::string_view request);

bool is_saved_steps_command(std::string_view request);

}  // namespace sorvel

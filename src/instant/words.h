#pragma once
// Word and name helpers of the instant commands that other stages share.
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Whether the word is one of the list, byte for byte.
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list);

// Lower case by the full Unicode rules, no zero-width spaces, white space
// folded to single spaces and none at either end.
std::string fold_text(std::string_view text);

// A typed or heard request as one lower-case command text: marks and
// hyphenated spellings ("u-s-b") folded, courtesy words at either end
// ("hey", "can you", "please", "for me") stripped until none is left.
std::string instant_words(std::string_view text);

// The words of a memory request without the small filler words, longer ones
// without one final "s", so "cats" finds "cat".
std::vector<std::string> drop_filler_words(const std::vector<std::string>& words);

// A path as file sentences show it: its last part, without control and
// direction marks, long names shortened in the middle, " (folder)" after an
// existing folder.
std::string display_name(const std::filesystem::path& path);

// The display names joined with ", "; past three, "{} and {} more".
std::string join_names(std::span<const std::filesystem::path> paths);

}  // namespace sorvel

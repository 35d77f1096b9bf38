#pragma once
// Word and name helpers of the instant commands that other stages share.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sorvel {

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

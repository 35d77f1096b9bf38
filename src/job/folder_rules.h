#pragma once
// Which folder a file job may work in, found in the words of a request and
// checked against the folders no job may touch.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/file_looks.h"
#include "result.h"

namespace sorvel {

class Platform;

// The folder a request's text names: the longest written path that is a
// folder, else the known folder of its first folder word; none without one.
std::optional<std::filesystem::path> find_job_folder(const Platform& platform, std::string_view text,
                                                     const FileLooks& looks = system_file_looks());

// The folder in display form when a job may work there, else the sentence
// that says why not.
[[nodiscard]] Result<std::filesystem::path> check_job_folder(const Platform& platform,
                                                             const std::filesystem::path& folder,
                                                             const FileLooks& looks = system_file_looks());

// One of the folder names no job may work in, whatever case it is written in.
bool is_protected_name(std::string_view name);

// The name as the file system compares it: each character by its simple
// upper case, as NTFS does.
std::string fold_name(std::string_view name);

// The final form without the verbatim prefix of a drive path.
std::filesystem::path display_path(const std::filesystem::path& path);
std::filesystem::path canonical_or_same(const std::filesystem::path& path,
                                        const FileLooks& looks = system_file_looks());

bool is_path_separator(char c);

// A path's parts, split at both slashes with empty parts skipped; a path
// that begins with a slash gets "/" as its first part.
std::vector<std::string> split_path_text(std::string_view text);
std::vector<std::string> path_parts(const std::filesystem::path& path);

// Part by part, drive letters in either case; a path lies inside itself.
bool path_inside(const std::vector<std::string>& path, const std::vector<std::string>& folder);
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_in_folders(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path,
                     const FileLooks& looks = system_file_looks());

// The runs of letters and digits of any script, in order.
std::vector<std::string> alnum_words(std::string_view text);

}  // namespace sorvel

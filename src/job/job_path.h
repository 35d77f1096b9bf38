#pragma once
// The fence around a job's folder: every path a job tool is given is checked
// here, part by part and then against where it really lies.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "job/file_looks.h"
#include "result.h"
#include "system/held_file.h"

namespace sorvel {

// The folder joined with the path's names when the path stays inside the
// folder (in display form); else one of seven refusal sentences. With
// `for_change` the .git folder may be read but not changed.
[[nodiscard]] Result<std::filesystem::path> check_job_path(const std::filesystem::path& folder,
                                                           std::string_view text, bool for_change,
                                                           const FileLooks& looks = system_file_looks());

// What a tool holds open must be what check_job_path let through: no link,
// no file with a second name elsewhere, and lying in the folder. A folder on
// the way swapped for a link after the check is caught here.
[[nodiscard]] Done check_held_path(const std::filesystem::path& folder, const HeldFile& held, bool for_change,
                                   const FileLooks& looks = system_file_looks());

// The refusal for a protected folder's name, if it is one.
std::optional<std::string> refuse_protected_folder(std::string_view name, bool for_change);

// The path below the folder with forward slashes, "." for the folder itself;
// a path outside it whole.
std::string job_relative_path(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace sorvel

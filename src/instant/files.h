#pragma once
// File helpers of the instant commands, and the planning of a file action:
// which things, which targets, what to say. Nothing on disk changes here.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "instant/actions_op.h"
#include "instant/plan.h"
#include "system/platform.h"

namespace sorvel {

// What planning gives: one failure sentence, or the request to carry out.
using FileOutcome = Result<FileOpRequest>;

// Checks the request against the selection (and the known folder, for
// moves, copies and opening a place), chooses every target and words the
// reply.
FileOutcome run_file_action(const FileRequest& request, std::span<const std::filesystem::path> selection,
                            const std::optional<std::filesystem::path>& folder);

// The body of the planning thread: asks the shell for the selection and the
// folder, plans, and sends the one outcome (dropped when nobody waits).
void file_action_thread(FileRequest request, PlatformPtr platform, Sender<FileOutcome> reply);

// The path the thing gets when it is given the new name.
std::filesystem::path path_for_new_name(const std::string& new_name, const std::filesystem::path& old_path);
// (old, new) for each path, each new path free and none twice.
std::vector<PathPair> rename_pairs(std::span<const std::filesystem::path> paths, const std::string& new_name);

bool is_picture(const std::filesystem::path& path);
// The pictures among the paths, in order; "Select pictures for that." when
// there is none.
Result<std::vector<std::filesystem::path>> picture_paths(std::span<const std::filesystem::path> paths);

// The first shortcut (".lnk" in any letter case, not a bare ".lnk") whose
// name without the extension, lower-cased, is `wanted`, searched depth first
// in listing order from `folder` (depth 0) down to four folder levels below
// it; linked folders are never entered. The caller lower-cases `wanted`.
std::optional<std::filesystem::path> walk_folder_files(const std::filesystem::path& folder,
                                                       const std::string& wanted, int depth);

}  // namespace sorvel

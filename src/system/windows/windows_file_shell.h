#pragma once
// The shell's file actions on Windows: Explorer's selection and the known
// folders through PowerShell, the Recycle Bin both ways, opening, showing and
// zipping.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "system/platform.h"

namespace sorvel {

// Stateless; one value serves every thread.
std::shared_ptr<FileShell> make_windows_file_shell();

// The two shell calls of recycling, which tests replace to play what Wine's
// shell cannot: a "no" to the question before a delete for good, or a yes.
struct RecycleCalls {
  std::function<int(SHFILEOPSTRUCTW&)> file_operation;
  // The items in all the Recycle Bins; none when Windows cannot tell.
  std::function<std::optional<std::uint64_t>()> bin_items;
};
RecycleCalls system_recycle_calls();
std::shared_ptr<FileShell> make_windows_file_shell_with(RecycleCalls calls);

// This account's own folder in the Recycle Bin of the drive that holds the
// path; none when the account cannot be told.
std::optional<std::filesystem::path> own_recycle_folder(const std::filesystem::path& on_drive);

}  // namespace sorvel

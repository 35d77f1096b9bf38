#pragma once
// The shell's file actions on Windows: Explorer's selection and the known
// folders through PowerShell, the Recycle Bin both ways, opening, showing and
// zipping.
#include <memory>

#include "system/platform.h"

namespace sorvel {

// Stateless; one value serves every thread.
std::shared_ptr<FileShell> make_windows_file_shell();

}  // namespace sorvel

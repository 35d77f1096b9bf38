#pragma once
// The one kill-on-close job object that every child process Sorvel starts is
// put into, so none outlives it. Windows of processes in it count as Sorvel's
// own.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "system/windows/unique_handle.h"

namespace sorvel {

// The job, made on first use; null when Windows refused to make it.
HANDLE child_process_job();

// The job when it has been made already, else null: until then no process
// counts as being in it.
HANDLE existing_child_process_job();

// Whether the process is in the child-process job: none when the job does not
// exist yet, the process cannot be opened, or Windows cannot tell.
std::optional<bool> process_in_child_job(std::uint32_t process_id);

// Puts the process into the job, making the job first; false when Windows
// refused either.
bool add_process_to_child_job(HANDLE process);

// A new job that ends every process in it when its last handle closes; null
// when Windows refused it.
UniqueHandle make_kill_on_close_job();

}  // namespace sorvel

#pragma once
// Sorvel's own program file, and the end of a process whose detached threads
// may still run.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sorvel {

// The running program's file; none when the system does not say.
std::optional<std::filesystem::path> own_program_path();

// The running process's id, as the system's tables name it.
std::uint32_t own_process_id();

// Ends the process at once with `code`, without running static destructors:
// the threads the app run leaves running (door, page server, hooks, window
// thread) are ended by the system first and never meet torn-down statics.
// Console output is written unbuffered, so nothing is lost.
[[noreturn]] void end_process(int code);

}  // namespace sorvel

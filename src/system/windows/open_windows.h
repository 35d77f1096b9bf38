#pragma once
// Window helpers the other Windows modules share (the front window, the
// controls reader) besides the Platform operations.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// The file name of the window's process image without its extension; empty
// when the process cannot be read.
std::string process_image_name(HWND window);
// The same of a process opened with at least PROCESS_QUERY_LIMITED_INFORMATION.
std::string process_image_name(HANDLE process);

// The window of a window id, or none when the id does not parse.
std::optional<HWND> window_from_id(std::string_view id);
std::string window_id_of(HWND window);

// GetWindowTextW into a buffer of `units` UTF-16 units.
std::string window_title(HWND window, int units = 512);

}  // namespace sorvel

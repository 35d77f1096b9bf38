#pragma once
// The two door files through which the outside assistants (door.txt) and the
// Chrome add-on (add-on-door.txt) find the running app's door: the door's
// port, one space and that client's own secret, then the line naming the
// app's process (door_file_text).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app_run/file_guard.h"
#include "result.h"

namespace sorvel {

inline constexpr std::string_view door_file_name = "door.txt";
inline constexpr std::string_view addon_door_file_name = "add-on-door.txt";
inline constexpr std::string_view no_random_numbers = "The system gave me no random numbers.";
inline constexpr std::string_view door_did_not_start = "My tool server could not start.";

// The secrets the app run draws for its door: the MCP clients' token (door.txt)
// and the add-on's token (add-on-door.txt). The tokens of brain sessions and
// jobs are drawn by their owners.
struct DoorSecrets {
  std::string mcp_client;
  std::string addon;
};

// Draws the MCP clients' token first, then the add-on's, each from `token`
// (the system's random source unless a test gives another).
[[nodiscard]] Result<DoorSecrets> draw_door_secrets(const std::function<Result<std::string>()>& token);
[[nodiscard]] Result<DoorSecrets> draw_door_secrets();

// The window page's two secrets: the path part of its address and the
// one-time key that opens the main window's first load.
struct PageSecrets {
  std::string secret;
  std::string key;
};

// Without real secrets the page's address could be guessed by any local
// program, so a failed draw means no page at all; its sentence says so.
inline constexpr std::string_view page_without_secret =
    "The app window is not served, because no secret could be made for it.";
[[nodiscard]] Result<PageSecrets> draw_page_secrets(const std::function<Result<std::string>()>& token);

// The one line of a door file, without a line end.
std::string door_file_line(std::uint16_t port, std::string_view secret);

// One file name joined onto the data folder.
std::filesystem::path data_file_path(const std::filesystem::path& data_folder, std::string_view name);

// Writes door.txt and then add-on-door.txt whole into the data folder, over
// any that a run which did not end cleanly left, and puts each written file
// with its content into the guard. When either write
// fails, what was written is deleted again and the door cannot start.
[[nodiscard]] Done write_door_files(const std::filesystem::path& data_folder, std::uint16_t port,
                                    const DoorSecrets& secrets, FileGuard& guard);

}  // namespace sorvel

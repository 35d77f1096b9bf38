#pragma once
// The two short-lived modes that reach a running Sorvel through its door and
// then only pass bytes through: the `mcp` command's relay and the Chrome
// add-on's native-messaging host. Both join the door the same way: the door
// line ("port token"), the token and a line feed, then "ok".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/platform.h"
#include "system/sockets.h"
#include "system/std_streams.h"

namespace sorvel {

inline constexpr std::size_t door_relay_buffer = 65536;
inline constexpr std::string_view door_gone = "The Sorvel that started this is gone.";

// The port part of a door line: digits only, one leading "+" allowed, 0 to
// 65535.
std::optional<std::uint16_t> door_port(std::string_view text);

// Connects to the door a door line names; none when the line is not one, no
// door answers in time, or it answers anything but "ok".
std::unique_ptr<TcpStream> connect_door(std::string_view door_line);

// A door file (door.txt, add-on-door.txt): the door line, then a line "pid "
// and the id of the process whose door it is. A reader that takes the whole
// file for its door line still gets in: it sends the token, a line feed and
// the pid line, and the door reads only the first line as the token.
struct DoorFile {
  std::string line;
  std::optional<std::uint32_t> process_id;  // none in a file without the pid line
};
std::string door_file_text(std::string_view door_line, std::uint32_t process_id);
DoorFile read_door_file(std::string_view text);

// connect_door for the line of a door file, but only to a door of this
// program: the loopback listener on its port must belong to the process the
// file names and run this program file; otherwise nothing is sent. A file
// left behind by a Sorvel that was killed can name a port that another
// program holds now, and that program must not get the token.
std::unique_ptr<TcpStream> connect_door_file(const Platform& platform, std::string_view file_text);

enum class DoorRelay : std::uint8_t { Relayed, NoDoor };

// The `mcp` command's door client: the door line from SORVEL_DOOR (set but
// empty counts as set) or door.txt, then `in` relayed to the door and the
// door's bytes to `out`, unchanged, until the door closes. `in` is read on a
// thread that is left to the end of the process, not waited for.
Result<DoorRelay> run_door(const Platform& platform, std::shared_ptr<ByteSource> in, ByteSink& out);
Result<DoorRelay> run_door(const Platform& platform, const std::optional<std::string>& given_line,
                           std::shared_ptr<ByteSource> in, ByteSink& out);

// Copies `in` to the socket, then tells the door that nothing more comes.
void door_stdin_relay(std::shared_ptr<ByteSource> in, std::shared_ptr<TcpStream> stream);

// The block with which an outside assistant registers Sorvel's `mcp`.
Result<std::string> print_mcp_config(const std::optional<std::filesystem::path>& program);

}  // namespace sorvel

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

enum class DoorRelay : std::uint8_t { Relayed, NoDoor };

// The `mcp` command's door client: the door line from SORVEL_DOOR (set but
// empty counts as set) or door.txt, then `in` relayed to the door and the
// door's bytes to `out`, unchanged, until the door closes. `in` is read on a
// thread of its own that is not waited for.
Result<DoorRelay> run_door(const Platform& platform, std::shared_ptr<ByteSource> in, ByteSink& out);
Result<DoorRelay> run_door(const Platform& platform, const std::optional<std::string>& given_line,
                           std::shared_ptr<ByteSource> in, ByteSink& out);

// Copies `in` to the socket, then tells the door that nothing more comes.
void door_stdin_relay(std::shared_ptr<ByteSource> in, std::shared_ptr<TcpStream> stream);

// The block with which an outside assistant registers Sorvel's `mcp`.
Result<std::string> print_mcp_config(const std::optional<std::filesystem::path>& program);

}  // namespace sorvel

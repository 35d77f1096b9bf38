#include "door_client.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "connections.h"
#include "door.h"
#include "system/env.h"
#include "system/files.h"
#include "text.h"

namespace sorvel {

std::optional<std::uint16_t> door_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

namespace {

constexpr std::string_view pid_label = "pid ";

struct DoorLine {
  std::uint16_t port = 0;
  std::string token;
};

std::optional<DoorLine> read_door_line(std::string_view door_line) {
  const std::string_view line = trim_ascii_space(door_line);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::optional<std::uint16_t> port = door_port(line.substr(0, space));
  if (!port) return std::nullopt;
  return DoorLine{*port, std::string(line.substr(space + 1))};
}

std::unique_ptr<TcpStream> join_door(const DoorLine& door) {
  auto stream = connect_loopback(door.port, std::chrono::seconds(2));
  if (!stream) return nullptr;
  if (!(*stream)->write_all(door.token + "\n") || read_door_reply(**stream) != "ok") {
    (*stream)->close();
    return nullptr;
  }
  return std::move(*stream);
}

}  // namespace

std::unique_ptr<TcpStream> connect_door(std::string_view door_line) {
  const std::optional<DoorLine> door = read_door_line(door_line);
  return door ? join_door(*door) : nullptr;
}

std::string door_file_text(std::string_view door_line, std::uint32_t process_id) {
  return std::string(door_line) + "\n" + std::string(pid_label) + std::to_string(process_id);
}

DoorFile read_door_file(std::string_view text) {
  const std::size_t end = text.find('\n');
  DoorFile file{std::string(text.substr(0, end)), std::nullopt};
  if (end == std::string_view::npos) return file;
  const std::string_view rest = trim_ascii_space(text.substr(end + 1));
  if (!rest.starts_with(pid_label)) return file;
  std::uint32_t id = 0;
  const std::string_view digits = rest.substr(pid_label.size());
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error == std::errc{} && stop == digits.data() + digits.size() && !digits.empty()) file.process_id = id;
  return file;
}

std::unique_ptr<TcpStream> connect_door_file(const Platform& platform, std::string_view file_text) {
  const DoorFile file = read_door_file(file_text);
  const std::optional<DoorLine> door = read_door_line(file.line);
  if (!door) return nullptr;
  // A file of an app that wrote no pid line can only be checked by the
  // program that listens.
  const std::optional<ListenerProcess> owner = platform.loopback_listener_owner(door->port);
  if (!owner || !owner->runs_this_program) return nullptr;
  if (file.process_id && owner->process_id != *file.process_id) return nullptr;
  return join_door(*door);
}

void door_stdin_relay(std::shared_ptr<ByteSource> in, std::shared_ptr<TcpStream> stream) {
  std::string buffer(door_relay_buffer, '\0');
  for (;;) {
    const std::size_t n = in->read(buffer.data(), buffer.size());
    if (n == 0 || !stream->write_all(std::string_view(buffer.data(), n))) break;
  }
  // The door's answers to what was sent still come back.
  stream->finish_writing();
}

Result<DoorRelay> run_door(const Platform& platform, const std::optional<std::string>& given_line,
                           std::shared_ptr<ByteSource> in, ByteSink& out) {
  std::optional<std::string> line = given_line;
  if (!line) {
    auto data = platform.roaming_data_dir();
    if (!data) return DoorRelay::NoDoor;
    auto text = read_whole_file(*data / path_from_utf8("door.txt"));
    if (!text) return DoorRelay::NoDoor;
    line = std::move(*text);
  }
  std::shared_ptr<TcpStream> stream = given_line ? connect_door(*line) : connect_door_file(platform, *line);
  if (!stream) {
    if (given_line) return fail(std::string(door_gone));
    return DoorRelay::NoDoor;
  }
  if (Done started = threads_left_to_the_process().start(
          stream, [in = std::move(in), stream] { door_stdin_relay(in, stream); });
      !started) {
    stream->close();
    return fail(started.error());
  }
  for (;;) {
    std::string chunk = stream->read_some(door_relay_buffer);
    if (chunk.empty() || !out.write(chunk)) break;
  }
  stream->close();
  return DoorRelay::Relayed;
}

Result<DoorRelay> run_door(const Platform& platform, std::shared_ptr<ByteSource> in, ByteSink& out) {
  return run_door(platform, env_var("SORVEL_DOOR"), std::move(in), out);
}

Result<std::string> print_mcp_config(const std::optional<std::filesystem::path>& program) {
  if (!program) return fail("I cannot find my own program file.");
  const nlohmann::json block = {
      {"mcpServers", {{"sorvel", {{"args", {"mcp"}}, {"command", path_to_utf8(*program)}}}}}};
  return block.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sorvel

#include "door_client.h"

#include <nlohmann/json.hpp>
#include <thread>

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

std::unique_ptr<TcpStream> connect_door(std::string_view door_line) {
  const std::string_view line = trim_ascii_space(door_line);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return nullptr;
  const std::optional<std::uint16_t> port = door_port(line.substr(0, space));
  if (!port) return nullptr;
  auto stream = connect_loopback(*port, std::chrono::seconds(2));
  if (!stream) return nullptr;
  std::string token(line.substr(space + 1));
  token += '\n';
  if (!(*stream)->write_all(token) || read_door_reply(**stream) != "ok") {
    (*stream)->close();
    return nullptr;
  }
  return std::move(*stream);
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
  std::shared_ptr<TcpStream> stream = connect_door(*line);
  if (!stream) {
    if (given_line) return fail(std::string(door_gone));
    return DoorRelay::NoDoor;
  }
  try {
    std::thread(door_stdin_relay, std::move(in), stream).detach();
  } catch (const std::system_error& e) {
    stream->close();
    return fail(e.code().message());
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

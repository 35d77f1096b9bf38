#include "later/door.h"

#include <charconv>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_run/records.h"
#include "mcp.h"
#include "system/env.h"
#include "system/files.h"
#include "system/std_streams.h"

namespace sorvel {

namespace {

// Compares every byte whatever the first difference, so the time taken tells
// a client nothing about the token.
bool same_token(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

constexpr std::size_t max_line = 1 << 20;

}  // namespace

Done install_chrome_add_on(const Platform&) {
  return fail("The Chrome add-on is not built yet.");
}

std::optional<std::string> answer_without_tools(const std::string& line) {
  nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message.contains("method")) return std::nullopt;
  nlohmann::json reply = {{"jsonrpc", "2.0"},
                          {"id", message["id"]},
                          {"error", {{"code", -32601}, {"message", "Sorvel's tools are not built yet."}}}};
  return reply.dump();
}

void handle_door_connection(std::unique_ptr<TcpStream> stream, const std::string& mcp_token,
                            const std::string& addon_token, std::shared_ptr<DoorState>) {
  // A client that does not prove itself soon gets no thread for ever.
  stream->set_read_limit(std::chrono::seconds(10));
  auto first = stream->read_line(64);
  if (!first || !(same_token(*first, mcp_token) || same_token(*first, addon_token))) return;
  stream->set_read_limit(std::chrono::milliseconds(0));
  if (!stream->write_all("ok\n")) return;
  while (auto line = stream->read_line(max_line)) {
    if (auto reply = answer_without_tools(*line))
      if (!stream->write_all(*reply + "\n")) return;
  }
}

void serve_door(std::string mcp_token, std::string addon_token, std::unique_ptr<TcpListener> listener,
                std::shared_ptr<DoorState> door) {
  while (auto stream = listener->accept()) {
    std::thread(handle_door_connection, std::move(stream), mcp_token, addon_token, door).detach();
  }
}

Result<std::unique_ptr<TcpStream>> connect_door(std::string_view port_and_token) {
  using namespace std::chrono_literals;
  const std::size_t space = port_and_token.find(' ');
  if (space == std::string_view::npos) return fail("That is not a door.");
  std::uint16_t port = 0;
  const std::string_view port_text = port_and_token.substr(0, space);
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0)
    return fail("That is not a door.");
  auto stream = connect_loopback(port, 2000ms);
  if (!stream) return fail(stream.error());
  if (!(*stream)->write_all(std::string(port_and_token.substr(space + 1)) + "\n"))
    return fail("Nobody answered on that port.");
  (*stream)->set_read_limit(2000ms);
  if ((*stream)->read_line(16) != "ok") return fail("Nobody answered on that port.");
  (*stream)->set_read_limit(0ms);
  return stream;
}

Result<DoorRelay> run_door(const Platform& platform, Console& console) {
  std::optional<std::string> given = env_var("SORVEL_DOOR");
  if (given && given->empty()) given.reset();
  std::optional<std::string> door = given;
  if (!door) {
    if (auto data = platform.roaming_data_dir())
      if (auto text = read_whole_file(*data / path_from_utf8("door.txt"))) door = *text;
  }
  if (!door) return DoorRelay::NobodyAnswered;
  auto stream = connect_door(*door);
  if (!stream) {
    if (given) return fail("The Sorvel that started this is gone.");
    return DoorRelay::NobodyAnswered;
  }
  std::shared_ptr<TcpStream> socket = std::move(*stream);
  // Standard input goes to the door on its own thread; the thread may stay
  // blocked on input after the door went away, and ends with the process.
  // The relay ends when the door closes the connection.
  std::thread([socket] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!socket->write_all(line + "\n")) break;
    }
    // The door's answers to what was sent still come back.
    socket->finish_writing();
  }).detach();
  for (std::string chunk; !(chunk = socket->read_some(65536)).empty();) console.out(chunk);
  return DoorRelay::Relayed;
}

void mcp_session_thread(std::shared_ptr<DoorState> door, std::shared_ptr<std::atomic<bool>> quit) {
  auto in = standard_input();
  mcp_serve(door->control, std::shared_ptr<std::atomic<std::uint32_t>>(door, &door->tool_calls), *in,
            standard_output());
  quit->store(true);
}

}  // namespace sorvel

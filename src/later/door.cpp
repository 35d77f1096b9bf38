#include "later/door.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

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
  auto first = stream->read_line(64);
  if (!first || !(same_token(*first, mcp_token) || same_token(*first, addon_token))) return;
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

void mcp_session_thread(std::shared_ptr<DoorState>, std::shared_ptr<std::atomic<bool>> quit) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto reply = answer_without_tools(line)) std::cout << *reply << "\n" << std::flush;
  }
  quit->store(true);
}

}  // namespace sorvel

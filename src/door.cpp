#include "door.h"

#include <atomic>

#include "addon_line.h"
#include "app_run/records.h"
#include "brain/token.h"
#include "job/start.h"
#include "job/tools.h"
#include "mcp.h"
#include "unicode.h"

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;

std::string replace_invalid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

void serve_mcp(const std::shared_ptr<TcpStream>& stream, const std::shared_ptr<DoorState>& door,
               McpClient kind, std::string token) {
  auto session = std::make_shared<McpSession>(
      door->control, std::shared_ptr<std::atomic<std::uint32_t>>(door, &door->tool_calls),
      std::make_shared<StreamSink>(stream), kind);
  // Each call asks again with the token the child showed, so a child whose
  // session was replaced never acts for the newer session's request.
  session->brain_turn = [weak = std::weak_ptr<DoorState>(door), token = std::move(token)]() {
    std::optional<BrainBinding> slot;
    if (auto d = weak.lock()) slot = read_brain_binding(*d, token);
    return slot;
  };
  StreamSource in(*stream);
  run_mcp_session(session, in);
}

}  // namespace

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::size_t StreamSource::read(char* into, std::size_t max) {
  std::string got = stream_.read_some(max);
  got.copy(into, got.size());
  return got.size();
}

std::optional<std::string> read_door_reply(TcpStream& stream, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::string line;
  bool ended = false;
  while (line.size() < door_reply_max) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A limit of 0 would wait for ever.
    if (left <= std::chrono::milliseconds(0)) break;
    stream.set_read_limit(left);
    std::string byte = stream.read_some(1);
    if (byte.empty()) break;
    if (byte[0] == '\n') {
      ended = true;
      break;
    }
    line += byte;
  }
  stream.set_read_limit(std::chrono::milliseconds(0));
  if (!ended && line.size() < door_reply_max) return std::nullopt;
  return replace_invalid_utf8(line);
}

void handle_door_connection(std::shared_ptr<TcpStream> stream, const std::string& door_token,
                            const std::string& addon_token, const std::shared_ptr<DoorState>& door,
                            const std::shared_ptr<WaitingConnections::Ticket>& waiting) {
  std::optional<std::string> line = read_door_reply(*stream);
  const bool kept = waiting->leave();
  if (!line || !kept) return stream->close();
  enum class Kind { Addon, Job, Brain, Outside } kind;
  std::optional<std::shared_ptr<JobState>> job;
  if (same_token(*line, addon_token))
    kind = Kind::Addon;
  else if ((job = door->job_slot.admit(*line, stream)))
    kind = Kind::Job;
  else if (door->session_slot.admit(*line, stream))
    kind = Kind::Brain;
  else if (same_token(*line, door_token))
    kind = Kind::Outside;
  else
    return stream->close();
  if (!stream->write_all("ok\n")) return stream->close();
  switch (kind) {
    case Kind::Addon:
      addon_line(*door->addon, stream);
      break;
    case Kind::Job:
      serve_job_tools(*job, *door->control->platform(), *stream);
      break;
    case Kind::Brain:
      serve_mcp(stream, door, McpClient::Brain, *line);
      break;
    case Kind::Outside:
      serve_mcp(stream, door, McpClient::Outside, {});
      break;
  }
  stream->close();
}

void mcp_session_thread(std::shared_ptr<DoorState> door, std::shared_ptr<std::atomic<bool>> quit) {
  std::unique_ptr<ByteSource> in = standard_input();
  mcp_serve(door->control, std::shared_ptr<std::atomic<std::uint32_t>>(door, &door->tool_calls), *in,
            standard_output());
  quit->store(true);
}

void serve_door(std::string door_token, std::string addon_token, std::unique_ptr<TcpListener> listener,
                std::shared_ptr<DoorState> door) {
  WaitingConnections waiting(door_max_waiting);
  ConnectionThreads threads;
  serve_connections(*listener, threads, [&](const std::shared_ptr<TcpStream>& stream) {
    return [stream, door_token, addon_token, door, ticket = waiting.enter(stream)] {
      handle_door_connection(stream, door_token, addon_token, door, ticket);
    };
  });
}

}  // namespace sorvel

#pragma once
// The Model Context Protocol server that outside assistants and the children
// of brain sessions talk to, over standard input and output or a door
// connection: one JSON-RPC message per line. The session thread answers the
// protocol itself (and status and stop at once); every other tool call goes
// through a bounded queue to the session's hands worker, so a stop reaches
// the computer while a long action still runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/tools.h"
#include "result.h"
#include "system/std_streams.h"

namespace sorvel {

class ControlState;
enum class ControlPhase : std::uint8_t;
struct Hands;

// The running brain turn a brain session's child acts for: its number and
// its hands.
using BrainTurnSlot = std::function<std::optional<std::pair<std::uint64_t, std::shared_ptr<Hands>>>()>;

// Outside assistants come through stdio or door.txt's token; a brain session's
// child through that session's token. The kind fixes the tool lists and who
// performs a stop.
enum class McpClient : std::uint8_t { Outside, Brain };

inline constexpr std::size_t mcp_max_line = 1 << 20;
inline constexpr std::size_t mcp_max_waiting = 32;
inline constexpr std::size_t mcp_max_cancelled = 64;
inline constexpr std::string_view mcp_first_client = "another assistant";

struct McpSession;
using HandsAnswer = std::function<ToolResult(McpSession&, const Result<ToolRequest>&)>;

HandsAnswer default_hands_answer();

// What the session thread and its hands worker share.
struct McpSession {
  McpSession(std::shared_ptr<ControlState> control, std::shared_ptr<std::atomic<std::uint32_t>> tool_calls,
             std::shared_ptr<ByteSink> out, McpClient kind)
      : control(std::move(control)), tool_calls(std::move(tool_calls)), out_(std::move(out)), kind(kind) {
    answer = default_hands_answer();
  }

  const std::shared_ptr<ControlState> control;
  // Calls in progress, app-wide: the request's turn observer reads it.
  const std::shared_ptr<std::atomic<std::uint32_t>> tool_calls;

 private:
  std::mutex writer_lock_;
  const std::shared_ptr<ByteSink> out_;

 public:
  const McpClient kind;
  std::atomic<std::uint64_t> stops{0};
  // Ids (compact JSON text) of calls waiting in the queue and of those the
  // client cancelled there.
  std::mutex cancelled_lock;
  std::multiset<std::string> queued;
  std::set<std::string> cancelled;
  std::mutex current_lock;
  std::optional<std::string> current;
  // The working turn the worker holds for an outside assistant, with its
  // hands and whether the person let the assistant use the mouse and
  // keyboard in it.
  std::mutex turn_lock;
  std::optional<std::uint64_t> turn;
  std::shared_ptr<Hands> held_hands;
  bool held_confirmed = false;
  // For a brain session's child: the door's brain slot.
  BrainTurnSlot brain_turn;
  std::mutex client_lock;
  std::string client{mcp_first_client};
  std::atomic<bool> closed{false};
  // How the worker answers a call it runs: the hands, unless a test paces it.
  HandsAnswer answer;

  // One whole line (its "\n" added) under the writer lock, so the two
  // threads' lines never interleave. A failed write is dropped: the session
  // goes on reading.
  void write_line(std::string line);
  std::string client_name();
};

struct QueuedCall {
  std::string id;  // its JSON text, see mcp_no_id
  Result<ToolRequest> call;
  std::uint64_t stops = 0;
};

// Compact, keys in byte order (the json type keeps them sorted), invalid
// UTF-8 replaced so that no write throws.
std::string compact_json(const nlohmann::json& value);

// A request's id as the JSON text it is written back with, and compared as
// by a cancellation: a number as the client wrote its digits (a client that
// matches on 18446744073709551616 must find that again, which no double
// holds), a string in its compact form; "null" for a message without one.
inline constexpr std::string_view mcp_no_id = "null";

void mcp_write_result(McpSession& session, std::string_view id, const nlohmann::json& result);
void mcp_write_error(McpSession& session, std::string_view id, int code, std::string_view text);
void mcp_write_tool_result(McpSession& session, std::string_view id, const ToolResult& result);

nlohmann::json tool_specs_json(const std::vector<ToolSpec>& specs);
std::string_view status_text(ControlPhase phase);
// The client's own name as Sorvel shows it: its first 30 characters, only
// letters, digits, spaces, "-", "_" and ".", trimmed; empty when nothing is
// left.
std::string mcp_client_name(std::string_view given);

// Runs one session until its input ends, a read fails or a line is too long;
// returns after the hands worker has ended.
void run_mcp_session(const std::shared_ptr<McpSession>& session, ByteSource& in);

// One stdio session of an outside assistant.
void mcp_serve(std::shared_ptr<ControlState> control, std::shared_ptr<std::atomic<std::uint32_t>> tool_calls,
               ByteSource& in, std::shared_ptr<ByteSink> out);

// The hands worker of one session: takes the calls in order and answers each
// it runs; ends when the queue is closed or the session is found closed.
void hands_worker(Receiver<QueuedCall> queue, std::shared_ptr<McpSession> session);

}  // namespace sorvel

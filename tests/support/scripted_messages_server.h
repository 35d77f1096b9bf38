#pragma once
// A Messages endpoint for tests: an HTTP/1.1 server on 127.0.0.1 that records
// each request and answers it with the next script of its queue. It runs in
// host tests, in Windows tests and beside sorvel.exe under Wine, since it only
// needs the loopback sockets.
//
// A script is a 200 answer of server-sent events (built with the `sse`
// helpers, cut into chunks at chosen bytes, with pauses between them), a
// status with a body, a stall before or after the headers, a close in the
// middle, or a connection closed at once. Every connection ends with the
// fixture waiting for the client to close its end, so a test can wait for
// those closes and know that no client thread outlives it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_test_server.h"
#include "system/sockets.h"

namespace sorvel::testing {

// Server-sent events as the Messages API streams them: an event line, a data
// line and a blank line each.
namespace sse {
std::string event(std::string_view name, const nlohmann::json& data);
std::string message_start();
// A text block: its start (with `start_text` as its "text") and one delta per piece.
std::string text_block(const std::vector<std::string>& pieces, std::string_view start_text = "");
// One text_delta event written as the service writes it, members in its order.
std::string text_delta(std::string_view piece, int index = 0);
std::string thinking_block(const std::vector<std::string>& thinking,
                           const std::vector<std::string>& signature);
// A tool_use block; `start_input` is the start event's "input" (left out when null).
std::string tool_use_block(std::string_view id, std::string_view name,
                           const std::vector<std::string>& input_pieces,
                           const nlohmann::json& start_input = nlohmann::json::object());
std::string message_delta(std::string_view stop_reason);
std::string message_stop();
std::string error(std::string_view type);
std::string ping();
std::string comment(std::string_view text);
// message_start, the blocks given, a message_delta with `stop_reason` and message_stop.
std::string reply(const std::string& blocks, std::string_view stop_reason = "end_turn");
// The same stream with only its data lines, each followed by one line feed.
std::string data_lines_only(std::string_view stream);
}  // namespace sse

struct Script {
  enum class Kind { Stream, Status, StallBeforeHeaders, CloseAtOnce };
  enum class End { Finish, Close, Stall };
  Kind kind = Kind::Stream;
  int status = 200;
  std::string body;
  // Byte offsets of the body at which a new chunk starts.
  std::vector<std::size_t> splits;
  std::chrono::milliseconds before{0};  // after the headers, before the first chunk
  std::chrono::milliseconds pause{0};   // after each chunk but the last
  // The pause after chunk i, where given, in place of `pause`.
  std::vector<std::chrono::milliseconds> pauses;
  bool chunked = true;  // else the body ends where the connection does
  End end = End::Finish;
  std::chrono::milliseconds stall{0};  // StallBeforeHeaders, and End::Stall
  // Called as chunk `index` leaves: just before it is written, for timing.
  std::function<void(std::size_t index)> sent;
  // Where a 3xx status points.
  std::string location = "http://127.0.0.1:1/elsewhere";

  static Script stream(std::string body, std::vector<std::size_t> splits = {},
                       std::chrono::milliseconds pause = {});
  // Every `size` bytes a new chunk.
  static Script stream_in_chunks(std::string body, std::size_t size, std::chrono::milliseconds pause = {});
  static Script answer(int status, std::string body);
  static Script redirect(int status, std::string location);
  static Script stall_before_headers(std::chrono::milliseconds stall);
  // Headers and `body`, then nothing for `stall`.
  static Script stall_after_headers(std::chrono::milliseconds stall, std::string body = "");
  // Headers and `body`, then the connection ends before the stream does.
  static Script close_midway(std::string body);
  static Script close_at_once();
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  nlohmann::json body;                                       // null when absent or not JSON
  std::string raw_body;                                      // the bytes as they came
};

class ScriptedMessagesServer {
 public:
  ScriptedMessagesServer();
  ~ScriptedMessagesServer();
  ScriptedMessagesServer(const ScriptedMessagesServer&) = delete;
  ScriptedMessagesServer& operator=(const ScriptedMessagesServer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:PORT/v1/messages".
  std::string address() const;

  // Answers the next connection that has none yet; without one a connection
  // gets a 599 status.
  void push(Script script);

  std::vector<RecordedRequest> requests() const;
  std::size_t connections() const;
  std::size_t closes() const;
  // Waits until the client closed `count` connections, at most `limit`.
  bool wait_for_closes(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void serve(std::shared_ptr<TcpStream> stream);

  mutable std::mutex lock_;
  std::deque<Script> scripts_;
  std::vector<RecordedRequest> requests_;
  // Last, so that its connections end before what they use.
  LoopbackTestServer server_;
};

}  // namespace sorvel::testing

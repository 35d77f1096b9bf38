#pragma once
// A websocket endpoint for tests: the server side of RFC 6455 on 127.0.0.1.
// Each connection takes the next script of the queue: refuse the upgrade
// with a status, write raw bytes in place of any answer (a plain server met
// by a TLS client), or accept and hand the connection to the script's
// function, which talks to the client through a WebSocketPeer on the
// connection's own thread. It runs in host tests, in Windows tests and
// beside sorvel.exe under Wine, since it only needs the loopback sockets.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_test_server.h"
#include "system/sockets.h"
#include "system/websocket_frames.h"

namespace sorvel::testing {

struct ClientMessage {
  websocket::Opcode opcode = websocket::Opcode::Text;  // Text, Binary or Close
  std::string data;                                    // the message, or a close frame's body
};

// The server's end of one upgraded connection. A thread of its own reads
// the client's frames as they come (Wine's sockets honour no read time-out),
// so waiting for one never blocks on the socket.
class WebSocketPeer {
 public:
  explicit WebSocketPeer(std::shared_ptr<TcpStream> stream);
  ~WebSocketPeer();
  WebSocketPeer(const WebSocketPeer&) = delete;
  WebSocketPeer& operator=(const WebSocketPeer&) = delete;

  bool send_text(std::string_view text);
  bool send_binary(std::string_view bytes);
  // One message in frames: the first with `opcode`, the rest continuations.
  bool send_fragments(websocket::Opcode opcode, const std::vector<std::string>& pieces);
  bool send_close(std::optional<std::uint16_t> code, std::string_view reason = "");
  bool send_ping(std::string_view payload = "");
  // Writes bytes as they are, to break the protocol on purpose.
  bool send_raw(std::string_view bytes);
  // Ends the connection without a close frame.
  void close_now();

  // The client's next text, binary or close message (pongs are counted and
  // skipped), or none when the connection ended or nothing came in `limit`.
  std::optional<ClientMessage> receive(std::chrono::milliseconds limit);
  // Waits until the client closed its end of the connection.
  bool wait_for_end(std::chrono::milliseconds limit);

  bool every_frame_masked() const;
  std::size_t pongs() const;
  // Waits until `count` pongs came.
  bool wait_for_pongs(std::size_t count, std::chrono::milliseconds limit);

 private:
  bool write(websocket::Opcode opcode, std::string_view payload, bool fin = true);
  void read_loop();

  std::shared_ptr<TcpStream> stream_;
  std::mutex write_lock_;
  std::atomic<bool> close_sent_{false};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ClientMessage> messages_;
  bool every_frame_masked_ = true;
  std::size_t pongs_ = 0;
  bool ended_ = false;
  std::thread reader_;
};

struct WebSocketScript {
  int status = 101;  // another status refuses the upgrade
  // Written instead of any HTTP answer, when set.
  std::optional<std::string> raw_answer;
  // Runs after the upgrade; when it returns, the server waits for the
  // client's close.
  std::function<void(WebSocketPeer&)> run;

  static WebSocketScript accept(std::function<void(WebSocketPeer&)> run);
  static WebSocketScript refuse(int status);
  static WebSocketScript raw(std::string bytes);
};

struct UpgradeRequest {
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

class ScriptedWebSocketServer {
 public:
  ScriptedWebSocketServer();
  ~ScriptedWebSocketServer();
  ScriptedWebSocketServer(const ScriptedWebSocketServer&) = delete;
  ScriptedWebSocketServer& operator=(const ScriptedWebSocketServer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // "ws://127.0.0.1:PORT" followed by `path`.
  std::string address(std::string_view path = "/") const;

  // Answers the next connection that has none yet; without one a
  // connection's upgrade is refused with 599.
  void push(WebSocketScript script);

  std::vector<UpgradeRequest> requests() const;
  std::size_t connections() const;
  // Connections whose client has closed its end.
  std::size_t ends() const;
  bool wait_for_ends(std::size_t count, std::chrono::milliseconds limit) const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void serve(std::shared_ptr<TcpStream> stream);

  mutable std::mutex lock_;
  std::deque<WebSocketScript> scripts_;
  std::vector<UpgradeRequest> requests_;
  // Last, so that its connections end before what they use.
  LoopbackTestServer server_;
};

}  // namespace sorvel::testing

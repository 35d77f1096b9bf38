#pragma once
// One websocket connection (RFC 6455) as a client, for a live service that
// talks back while Sorvel polls it between other work. Nothing here waits
// once the connection is open: a receiving thread queues whole messages and a
// sending thread writes queued ones, because the system's own calls block.
// The two threads share only their queues and end with the connection.
//
// The Windows build serves this through WinHTTP (TLS by the system with its
// certificate checks, no proxy). The host build has a plain ws:// client for
// 127.0.0.1 only, so code built on it is tested natively; it is no product
// path.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

enum class WebSocketFailureKind : std::uint8_t {
  Refused,  // the server answered the upgrade with another status
  Tls,      // the secure channel could not be set up
  Network,  // no route, refused, a time-out, a broken handshake, anything else
};

struct WebSocketFailure {
  WebSocketFailureKind kind = WebSocketFailureKind::Network;
  int status = 0;  // the HTTP status of a refused upgrade
};

struct WebSocketRequest {
  // ws:// or wss://, with the path and query. It may carry a key, so it is
  // never shown, logged or stored.
  std::string url;
  // Bound the handshake: reaching the server, and each send and receive of
  // the upgrade. Nothing bounds the open connection's receives.
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds exchange{15'000};
};

// Whole messages beyond this break the connection.
inline constexpr std::size_t websocket_message_limit = std::size_t{64} << 20;

struct WebSocketEvent {
  enum class Kind : std::uint8_t {
    Nothing,  // no whole message yet
    Text,
    Binary,
    Closed,  // the server's close frame
    Broken,  // reset, a protocol fault, a message over the limit, text that is not UTF-8
  };
  Kind kind = Kind::Nothing;
  std::string data;  // the message, or a close frame's reason
  std::optional<std::uint16_t> close_code;
};

class WebSocket {
 public:
  // Ends the connection at once and both threads with it.
  virtual ~WebSocket() = default;
  // The next whole message, in order, or what ended the connection (given
  // again at every later call); never waits.
  [[nodiscard]] virtual WebSocketEvent next() = 0;
  // Queues one text message; false once the connection is closing, closed
  // or broken.
  [[nodiscard]] virtual bool send_text(std::string text) = 0;
  // False when a queued message could not be written.
  [[nodiscard]] virtual bool flush() = 0;
  // Queues a close frame without a status after what is queued, once; waits
  // for no answer.
  virtual void close() = 0;
};

[[nodiscard]] std::expected<std::unique_ptr<WebSocket>, WebSocketFailure> websocket_connect(
    const WebSocketRequest& request);

// What a system gives the queueing client: a connection used by one
// receiving and one sending thread at once, whose calls block.
class WebSocketLink {
 public:
  virtual ~WebSocketLink() = default;
  // The next whole message, a close or Broken; never Nothing.
  virtual WebSocketEvent receive() = 0;
  virtual bool send_text(std::string_view text) = 0;
  virtual void send_close() = 0;
  // From any thread: ends a blocked receive; every later call fails.
  virtual void abort() = 0;
};

std::unique_ptr<WebSocket> make_queued_websocket(std::unique_ptr<WebSocketLink> link);

}  // namespace sorvel

// The host build's websocket client: plain ws:// to 127.0.0.1 only, for the
// tests of what is built on the websocket.
#include <atomic>
#include <charconv>
#include <mutex>

#include "base64.h"
#include "system/http.h"
#include "system/random.h"
#include "system/sockets.h"
#include "system/websocket.h"
#include "system/websocket_frames.h"
#include "text.h"

namespace sorvel {

namespace {

using websocket::Opcode;

class PlainLink final : public WebSocketLink {
 public:
  explicit PlainLink(std::unique_ptr<TcpStream> stream) : stream_(std::move(stream)) {}
  ~PlainLink() override { stream_->close(); }

  WebSocketEvent receive() override {
    std::string message;
    std::optional<Opcode> kind;
    for (;;) {
      auto read = websocket::read_frame(*stream_, websocket_message_limit);
      if (!read.frame || read.frame->masked) return broken();
      auto& frame = *read.frame;
      switch (frame.opcode) {
        case Opcode::Ping:
          if (!write(Opcode::Pong, frame.payload)) return broken();
          continue;
        case Opcode::Pong:
          continue;
        case Opcode::Close: {
          auto body = websocket::read_close_payload(frame.payload);
          if (!body) return broken();
          send_close();
          return {WebSocketEvent::Kind::Closed, std::move(body->reason), body->code};
        }
        case Opcode::Text:
        case Opcode::Binary:
          if (kind) return broken();
          kind = frame.opcode;
          message = std::move(frame.payload);
          break;
        case Opcode::Continuation:
          if (!kind || message.size() + frame.payload.size() > websocket_message_limit) return broken();
          message += frame.payload;
          break;
      }
      if (frame.fin) {
        return {*kind == Opcode::Text ? WebSocketEvent::Kind::Text : WebSocketEvent::Kind::Binary,
                std::move(message), std::nullopt};
      }
    }
  }

  bool send_text(std::string_view text) override { return write(Opcode::Text, text); }

  void send_close() override {
    if (!close_sent_.exchange(true)) (void)write(Opcode::Close, {});
  }

  void abort() override { stream_->close(); }

 private:
  static WebSocketEvent broken() { return {WebSocketEvent::Kind::Broken, {}, std::nullopt}; }

  bool write(Opcode opcode, std::string_view payload) {
    auto bytes = random_16_bytes();
    if (!bytes) return false;
    websocket::Mask mask{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
    std::lock_guard g(write_lock_);
    return stream_->write_all(websocket::encode_frame(opcode, payload, true, mask));
  }

  std::unique_ptr<TcpStream> stream_;
  std::mutex write_lock_;
  std::atomic<bool> close_sent_{false};
};

}  // namespace

std::expected<std::unique_ptr<WebSocket>, WebSocketFailure> websocket_connect(
    const WebSocketRequest& request) {
  const WebSocketFailure network{WebSocketFailureKind::Network, 0};
  std::string_view url = request.url;
  if (!url.starts_with("ws://")) return std::unexpected(network);
  // The HTTP splitter reads the authority and target alike for both schemes.
  auto parts = split_url("http://" + std::string(url.substr(5)));
  if (!parts || parts->host != "127.0.0.1") return std::unexpected(network);

  auto stream = connect_loopback(parts->port, request.connect);
  if (!stream) return std::unexpected(network);
  auto& s = **stream;
  s.set_read_limit(request.exchange);

  auto nonce = random_16_bytes();
  if (!nonce) return std::unexpected(network);
  const std::string key =
      base64_encode(std::string_view(reinterpret_cast<const char*>(nonce->data()), nonce->size()));
  const std::string upgrade = "GET " + parts->target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(parts->port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: sorvel\r\n\r\n";
  if (!s.write_all(upgrade)) return std::unexpected(network);

  auto status_line = s.read_line(8192);
  if (!status_line || !status_line->starts_with("HTTP/1.1 ") || status_line->size() < 12) {
    return std::unexpected(network);
  }
  int status = 0;
  auto [end, ec] = std::from_chars(status_line->data() + 9, status_line->data() + 12, status);
  if (ec != std::errc{} || end != status_line->data() + 12) return std::unexpected(network);
  bool accepted = false;
  for (;;) {
    auto line = s.read_line(8192);
    if (!line) return std::unexpected(network);
    if (line->empty()) break;
    const auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    if (to_lower_ascii(trim_ascii_space(std::string_view(*line).substr(0, colon))) ==
        "sec-websocket-accept") {
      accepted = trim_ascii_space(std::string_view(*line).substr(colon + 1)) == websocket::accept_key(key);
    }
  }
  if (status != 101) return std::unexpected(WebSocketFailure{WebSocketFailureKind::Refused, status});
  if (!accepted) return std::unexpected(network);
  s.set_read_limit(std::chrono::milliseconds{0});
  return make_queued_websocket(std::make_unique<PlainLink>(std::move(*stream)));
}

}  // namespace sorvel

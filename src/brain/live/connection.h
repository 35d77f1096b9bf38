#pragma once
// The connection of a Gemini Live request: the address check, the connect on
// a thread of its own, and the four operations the session uses on the open
// websocket, none of which waits.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "channel.h"
#include "result.h"
#include "system/websocket.h"

namespace sorvel {

inline constexpr std::string_view live_unsafe_address = "That is not a safe address for Gemini Live.";
inline constexpr std::string_view live_unreachable = "I cannot reach Gemini Live. Check the internet.";
inline constexpr std::string_view live_broken = "The connection to Gemini Live broke.";

// The service's websocket path, added to the address setting's scheme and host.
inline constexpr std::string_view live_path =
    "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

struct LiveAddress {
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
  std::string rest;  // the path and query after the authority
};

// Only wss:// anywhere, and ws:// only to 127.0.0.1; none for anything else.
std::optional<LiveAddress> check_live_address(std::string_view address);

// The sentence for a handshake that failed.
std::string live_connect_error_text(const WebSocketFailure& failure);

// The address the websocket asks for: the checked one, with the key as the
// query parameter `key`, percent-encoded. It holds the key, so it is never
// shown or logged.
std::string live_request_address(const LiveAddress& address, const std::optional<std::string>& key);

using LiveConnectResult = Result<std::unique_ptr<WebSocket>>;

// How the connect thread reaches the service; tests give a double.
using WebSocketConnector =
    std::function<std::expected<std::unique_ptr<WebSocket>, WebSocketFailure>(const WebSocketRequest&)>;

struct LiveConnectRequest {
  Sender<LiveConnectResult> result;
  std::string address;
  std::optional<std::string> key;
  WebSocketConnector connector = websocket_connect;
};

// The connect thread's body: sends exactly one result. When the opener is
// gone by then, an open connection is dropped, which closes it.
void gemini_live_thread(LiveConnectRequest request);

struct LiveSession {
  std::unique_ptr<WebSocket> socket;
  std::optional<std::string> key;  // only to hide it in close reasons
};

// Compact JSON, members in ascending order of their keys, as one text message.
[[nodiscard]] Done send_live_message(LiveSession& session, const nlohmann::json& message);
[[nodiscard]] Done flush_live(LiveSession& session);

struct LiveNothingYet {};
struct LiveFrameEnd {
  std::string sentence;
};
// The next message's text, nothing yet, or the sentence that ends the turn.
using LiveFrame = std::variant<std::string, LiveNothingYet, LiveFrameEnd>;
LiveFrame read_live_frame(LiveSession& session);

// Sends a close frame without a status; never fails and waits for nothing.
void close_live(LiveSession& session);

// A close reason as a sentence may show it: the key (of at least 6 bytes)
// replaced by "(key)" first, so a cut cannot leave part of it, then cut to
// 160 characters and cleaned like other outside text.
std::string treat_close_reason(std::string_view reason, const std::optional<std::string>& key);

}  // namespace sorvel

#include "brain/live/connection.h"

#include <fmt/format.h>

#include "text.h"

namespace sorvel {

namespace {

std::optional<std::uint16_t> port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string percent_encoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 0xF]);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::optional<LiveAddress> check_live_address(std::string_view address) {
  LiveAddress out;
  std::string_view rest;
  if (address.size() >= 6 && address.starts_with("wss://")) {
    out.tls = true;
    out.port = 443;
    rest = address.substr(6);
  } else if (address.starts_with("ws://")) {
    out.port = 80;
    rest = address.substr(5);
  } else {
    return std::nullopt;
  }
  const std::size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  out.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    auto port = port_text(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    out.port = *port;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  if (!out.tls && authority != "127.0.0.1") return std::nullopt;
  out.host = std::string(authority);
  return out;
}

std::string live_connect_error_text(const WebSocketFailure& failure) {
  switch (failure.kind) {
    case WebSocketFailureKind::Tls:
      return "I could not make a safe connection to Google.";
    case WebSocketFailureKind::Network:
      return std::string(live_unreachable);
    case WebSocketFailureKind::Refused:
      break;
  }
  const int status = failure.status;
  if (status == 400) return "Gemini Live did not accept the request. Check GEMINI_API_KEY.";
  if (status == 401 || status == 403) return "Google does not accept the key. Check GEMINI_API_KEY.";
  if (status == 404) return "Gemini Live was not found at Google.";
  if (status == 429) return "The Gemini limit is reached. Try again in a while.";
  if (status >= 500 && status <= 599) return "Gemini Live is busy or down. Try again in a while.";
  return "Gemini Live did not accept the connection.";
}

std::string live_request_address(const LiveAddress& address, const std::optional<std::string>& key) {
  std::string target = address.rest;
  if (target.empty() || target.front() == '?') target.insert(0, "/");
  std::string out =
      fmt::format("{}://{}:{}{}", address.tls ? "wss" : "ws", address.host, address.port, target);
  if (key) {
    out += target.find('?') == std::string::npos ? "?key=" : "&key=";
    out += percent_encoded(*key);
  }
  return out;
}

void gemini_live_thread(LiveConnectRequest request) {
  auto address = check_live_address(request.address);
  if (!address) {
    (void)request.result.send(fail(std::string(live_unsafe_address)));
    return;
  }
  WebSocketRequest ws;
  ws.url = live_request_address(*address, request.key);
  auto socket = request.connector ? request.connector(ws) : websocket_connect(ws);
  if (!socket) {
    (void)request.result.send(fail(live_connect_error_text(socket.error())));
    return;
  }
  // A gone opener drops the connection here, which closes it.
  (void)request.result.send(LiveConnectResult(std::move(*socket)));
}

Done send_live_message(LiveSession& session, const nlohmann::json& message) {
  if (!session.socket ||
      !session.socket->send_text(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
    return fail(std::string(live_broken));
  }
  return done();
}

Done flush_live(LiveSession& session) {
  if (!session.socket || !session.socket->flush()) return fail(std::string(live_broken));
  return done();
}

std::string treat_close_reason(std::string_view reason, const std::optional<std::string>& key) {
  std::string text(reason);
  if (key && key->size() >= 6) replace_all(text, *key, "(key)");
  return clean_fact_text(first_chars(text, 160));
}

LiveFrame read_live_frame(LiveSession& session) {
  if (!session.socket) return LiveFrameEnd{std::string(live_broken)};
  WebSocketEvent event = session.socket->next();
  switch (event.kind) {
    case WebSocketEvent::Kind::Nothing:
      return LiveNothingYet{};
    case WebSocketEvent::Kind::Text:
    case WebSocketEvent::Kind::Binary:
      return std::move(event.data);
    case WebSocketEvent::Kind::Closed: {
      const std::string reason = treat_close_reason(event.data, session.key);
      if (!event.close_code || reason.empty()) return LiveFrameEnd{"Gemini Live closed the connection."};
      return LiveFrameEnd{
          fmt::format("Gemini Live closed the connection ({}): {}", *event.close_code, reason)};
    }
    case WebSocketEvent::Kind::Broken:
      break;
  }
  return LiveFrameEnd{std::string(live_broken)};
}

void close_live(LiveSession& session) {
  if (session.socket) session.socket->close();
}

}  // namespace sorvel

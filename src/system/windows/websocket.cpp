// Websockets through WinHTTP: TLS by the system with its certificate checks,
// no proxy, no redirects.
//
// Shaped by what WinHTTP does under Wine: a receive time-out holds only when
// set before the request is sent, and WebSocketCompleteUpgrade hands out a
// handle even after the server refused the upgrade, so the status is checked
// first. The handshake's time-outs are set up front; after the upgrade no
// receive time-out may apply, since a live service can be quiet for long.
#include "system/websocket.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "system/http.h"
#include "system/windows/wide.h"

namespace sorvel {

namespace {

struct InternetCloser {
  void operator()(void* h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

int clamp_ms(std::chrono::milliseconds ms) {
  return static_cast<int>(std::clamp<long long>(ms.count(), 1, 0x7fffffff));
}

WebSocketFailure failure_from(DWORD code) {
  return {http_failure_from_code(code) == HttpFailure::Tls ? WebSocketFailureKind::Tls
                                                           : WebSocketFailureKind::Network,
          0};
}

WebSocketFailure last_failure() {
  return failure_from(GetLastError());
}

class WinHttpLink final : public WebSocketLink {
 public:
  WinHttpLink(InternetHandle session, InternetHandle connection, InternetHandle socket)
      : session_(std::move(session)), connection_(std::move(connection)), socket_(socket.release()) {}

  ~WinHttpLink() override {
    abort();
    connection_.reset();
    session_.reset();
  }

  WebSocketEvent receive() override {
    std::string message;
    std::optional<bool> text;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      if (aborted_) return broken();
      DWORD got = 0;
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
      const DWORD error =
          WinHttpWebSocketReceive(socket_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &type);
      if (error != NO_ERROR) return broken();
      switch (type) {
        case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE:
          return closed();
        case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: {
          const bool is_text = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                               type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
          if (text && *text != is_text) return broken();
          text = is_text;
          if (message.size() + got > websocket_message_limit) return broken();
          message.append(buffer.data(), got);
          const bool whole = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                             type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
          if (whole) {
            return {is_text ? WebSocketEvent::Kind::Text : WebSocketEvent::Kind::Binary, std::move(message),
                    std::nullopt};
          }
          break;
        }
        default:
          return broken();
      }
    }
  }

  bool send_text(std::string_view text) override {
    if (aborted_) return false;
    return WinHttpWebSocketSend(socket_, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                const_cast<char*>(text.data()), static_cast<DWORD>(text.size())) == NO_ERROR;
  }

  void send_close() override {
    if (close_sent_.exchange(true)) return;
    // No status and no reason; the answer is not waited for.
    (void)WinHttpWebSocketShutdown(socket_, WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS, nullptr, 0);
  }

  void abort() override {
    if (aborted_.exchange(true)) return;
    // Under Wine a receive that waits is not ended by closing the handle,
    // only by what the server sends; a close frame asks it for its own.
    if (!close_sent_.exchange(true)) {
      (void)WinHttpWebSocketShutdown(socket_, WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS, nullptr, 0);
    }
    WinHttpCloseHandle(socket_);
  }

 private:
  static WebSocketEvent broken() { return {WebSocketEvent::Kind::Broken, {}, std::nullopt}; }

  WebSocketEvent closed() {
    USHORT code = 0;
    char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
    DWORD reason_size = 0;
    if (WinHttpWebSocketQueryCloseStatus(socket_, &code, reason, sizeof reason, &reason_size) != NO_ERROR) {
      return broken();
    }
    WebSocketEvent event{WebSocketEvent::Kind::Closed, std::string(reason, reason_size), std::nullopt};
    if (code != WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS) event.close_code = code;
    return event;
  }

  InternetHandle session_;
  InternetHandle connection_;
  HINTERNET socket_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> close_sent_{false};
};

}  // namespace

std::expected<std::unique_ptr<WebSocket>, WebSocketFailure> websocket_connect(
    const WebSocketRequest& request) {
  const WebSocketFailure network{WebSocketFailureKind::Network, 0};
  std::string_view url = request.url;
  bool secure;
  if (url.starts_with("wss://")) {
    secure = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    secure = false;
    url.remove_prefix(5);
  } else {
    return std::unexpected(network);
  }
  auto parts = split_url(std::string(secure ? "https://" : "http://") + std::string(url));
  if (!parts) return std::unexpected(network);

  InternetHandle session(WinHttpOpen(L"sorvel", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected(last_failure());
  const int connect = clamp_ms(request.connect);
  const int exchange = clamp_ms(request.exchange);
  if (!WinHttpSetTimeouts(session.get(), connect, connect, exchange, exchange)) {
    return std::unexpected(last_failure());
  }
  InternetHandle connection(WinHttpConnect(session.get(), to_wide(parts->host).c_str(), parts->port, 0));
  if (!connection) return std::unexpected(last_failure());
  InternetHandle handle(WinHttpOpenRequest(connection.get(), L"GET", to_wide(parts->target).c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return std::unexpected(last_failure());
  if (!WinHttpSetTimeouts(handle.get(), connect, connect, exchange, exchange)) {
    return std::unexpected(last_failure());
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
    return std::unexpected(last_failure());
  }
  if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return std::unexpected(last_failure());
  }
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) return std::unexpected(last_failure());

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(network);
  }
  if (status != 101)
    return std::unexpected(WebSocketFailure{WebSocketFailureKind::Refused, static_cast<int>(status)});

  InternetHandle socket(WinHttpWebSocketCompleteUpgrade(handle.get(), 0));
  if (!socket) return std::unexpected(last_failure());
  handle.reset();
  DWORD forever = 0;
  WinHttpSetOption(socket.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &forever, sizeof forever);
  return make_queued_websocket(
      std::make_unique<WinHttpLink>(std::move(session), std::move(connection), std::move(socket)));
}

}  // namespace sorvel

#include "support/scripted_websocket_server.h"

#include <fmt/format.h>

#include <algorithm>

#include "text.h"

namespace sorvel::testing {

using websocket::Opcode;

WebSocketPeer::WebSocketPeer(std::shared_ptr<TcpStream> stream) : stream_(std::move(stream)) {
  reader_ = std::thread([this] { read_loop(); });
}

WebSocketPeer::~WebSocketPeer() {
  stream_->close();
  reader_.join();
}

void WebSocketPeer::read_loop() {
  std::string message;
  std::optional<Opcode> kind;
  for (;;) {
    auto read = websocket::read_frame(*stream_, std::size_t{1} << 30);
    std::unique_lock g(lock_);
    if (!read.frame) break;
    auto& frame = *read.frame;
    if (!frame.masked) every_frame_masked_ = false;
    if (frame.opcode == Opcode::Pong) {
      ++pongs_;
    } else if (frame.opcode == Opcode::Close) {
      messages_.push_back({Opcode::Close, frame.payload});
      // A server answers the client's close with its own, as the protocol
      // asks, unless it closed first.
      g.unlock();
      if (!close_sent_.exchange(true))
        (void)write(Opcode::Close, frame.payload.substr(0, std::min<std::size_t>(frame.payload.size(), 2)));
      g.lock();
    } else if (frame.opcode == Opcode::Text || frame.opcode == Opcode::Binary ||
               frame.opcode == Opcode::Continuation) {
      if (frame.opcode != Opcode::Continuation) {
        kind = frame.opcode;
        message.clear();
      }
      message += frame.payload;
      if (frame.fin && kind) {
        messages_.push_back({*kind, std::move(message)});
        message.clear();
        kind.reset();
      }
    }
    g.unlock();
    changed_.notify_all();
  }
  {
    std::lock_guard g(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool WebSocketPeer::write(Opcode opcode, std::string_view payload, bool fin) {
  std::lock_guard g(write_lock_);
  return stream_->write_all(websocket::encode_frame(opcode, payload, fin, std::nullopt));
}

bool WebSocketPeer::send_text(std::string_view text) {
  return write(Opcode::Text, text);
}

bool WebSocketPeer::send_binary(std::string_view bytes) {
  return write(Opcode::Binary, bytes);
}

bool WebSocketPeer::send_fragments(Opcode opcode, const std::vector<std::string>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!write(i == 0 ? opcode : Opcode::Continuation, pieces[i], i + 1 == pieces.size())) return false;
  }
  return true;
}

bool WebSocketPeer::send_close(std::optional<std::uint16_t> code, std::string_view reason) {
  close_sent_ = true;
  return write(Opcode::Close, websocket::close_payload(code, reason));
}

bool WebSocketPeer::send_ping(std::string_view payload) {
  return write(Opcode::Ping, payload);
}

bool WebSocketPeer::send_raw(std::string_view bytes) {
  std::lock_guard g(write_lock_);
  return stream_->write_all(bytes);
}

void WebSocketPeer::close_now() {
  stream_->close();
}

std::optional<ClientMessage> WebSocketPeer::receive(std::chrono::milliseconds limit) {
  std::unique_lock g(lock_);
  if (!changed_.wait_for(g, limit, [&] { return !messages_.empty() || ended_; })) return std::nullopt;
  if (messages_.empty()) return std::nullopt;
  ClientMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

bool WebSocketPeer::wait_for_end(std::chrono::milliseconds limit) {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, limit, [&] { return ended_; });
}

bool WebSocketPeer::every_frame_masked() const {
  std::lock_guard g(lock_);
  return every_frame_masked_;
}

std::size_t WebSocketPeer::pongs() const {
  std::lock_guard g(lock_);
  return pongs_;
}

bool WebSocketPeer::wait_for_pongs(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, limit, [&] { return pongs_ >= count; });
}

WebSocketScript WebSocketScript::accept(std::function<void(WebSocketPeer&)> run) {
  WebSocketScript s;
  s.run = std::move(run);
  return s;
}

WebSocketScript WebSocketScript::refuse(int status) {
  WebSocketScript s;
  s.status = status;
  return s;
}

WebSocketScript WebSocketScript::raw(std::string bytes) {
  WebSocketScript s;
  s.raw_answer = std::move(bytes);
  return s;
}

ScriptedWebSocketServer::ScriptedWebSocketServer()
    : server_([this](std::shared_ptr<TcpStream> stream) { serve(std::move(stream)); }) {}

ScriptedWebSocketServer::~ScriptedWebSocketServer() = default;

std::string ScriptedWebSocketServer::address(std::string_view path) const {
  return fmt::format("ws://127.0.0.1:{}{}", port(), path);
}

void ScriptedWebSocketServer::push(WebSocketScript script) {
  std::lock_guard g(lock_);
  scripts_.push_back(std::move(script));
}

std::vector<UpgradeRequest> ScriptedWebSocketServer::requests() const {
  std::lock_guard g(lock_);
  return requests_;
}

std::size_t ScriptedWebSocketServer::connections() const {
  return server_.connections();
}

std::size_t ScriptedWebSocketServer::ends() const {
  return server_.ends();
}

bool ScriptedWebSocketServer::wait_for_ends(std::size_t count, std::chrono::milliseconds limit) const {
  return server_.wait_for_ends(count, limit);
}

bool ScriptedWebSocketServer::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  return server_.wait_for_connections(count, limit);
}

void ScriptedWebSocketServer::serve(std::shared_ptr<TcpStream> stream) {
  TcpStream& s = *stream;
  WebSocketScript script;
  {
    std::lock_guard g(lock_);
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    } else {
      script.status = 599;
    }
  }
  auto drain = [&] {
    while (!s.read_some(4096).empty()) {
    }
  };

  if (script.raw_answer) {
    // Whatever the client sent first (a TLS hello, say) gets these bytes.
    (void)s.read_some(4096);
    if (s.write_all(*script.raw_answer)) s.finish_writing();
    drain();
    return;
  }

  UpgradeRequest request;
  auto first = s.read_line(8192);
  if (!first) return;
  {
    const auto space = first->find(' ');
    const auto second = first->find(' ', space + 1);
    if (space != std::string::npos && second != std::string::npos) {
      request.target = first->substr(space + 1, second - space - 1);
    }
  }
  for (;;) {
    auto line = s.read_line(8192);
    if (!line || line->empty()) break;
    const auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    request.headers[to_lower_ascii(trim_ascii_space(std::string_view(*line).substr(0, colon)))] =
        std::string(trim_ascii_space(std::string_view(*line).substr(colon + 1)));
  }
  {
    std::lock_guard g(lock_);
    requests_.push_back(request);
  }

  if (script.status != 101) {
    const std::string body = "refused by the test";
    if (s.write_all(fmt::format("HTTP/1.1 {} Scripted\r\ncontent-length: {}\r\nconnection: close\r\n\r\n{}",
                                script.status, body.size(), body))) {
      s.finish_writing();
    }
    drain();
    return;
  }
  const std::string accept = websocket::accept_key(request.headers["sec-websocket-key"]);
  if (!s.write_all(
          fmt::format("HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
                      "sec-websocket-accept: {}\r\n\r\n",
                      accept))) {
    return;
  }
  WebSocketPeer peer(stream);
  if (script.run) script.run(peer);
  // The connection is the client's to end; the fixture's end closes it too.
  while (!peer.wait_for_end(std::chrono::milliseconds{200}) && !server_.stopping()) {
  }
}

}  // namespace sorvel::testing

#include "support/scripted_messages_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "text.h"

namespace sorvel::testing {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace sse {

std::string event(std::string_view name, const json& data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data.dump());
}

std::string message_start() {
  return event("message_start",
               {{"type", "message_start"},
                {"message",
                 {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", json::array()}}}});
}

std::string text_block(const std::vector<std::string>& pieces, std::string_view start_text) {
  std::string out =
      event("content_block_start", {{"type", "content_block_start"},
                                    {"index", 0},
                                    {"content_block", {{"type", "text"}, {"text", start_text}}}});
  for (const auto& piece : pieces) out += text_delta(piece);
  return out + event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
}

std::string text_delta(std::string_view piece, int index) {
  // The members in the service's own order, which a JSON object of ours
  // (sorted by key) would not keep.
  return fmt::format(
      "event: content_block_delta\ndata: "
      "{{\"type\":\"content_block_delta\",\"index\":{},\"delta\":{{\"type\":\"text_delta\",\"text\":{}}}}}"
      "\n\n",
      index, json(piece).dump());
}

std::string thinking_block(const std::vector<std::string>& thinking,
                           const std::vector<std::string>& signature) {
  std::string out = event("content_block_start",
                          {{"type", "content_block_start"},
                           {"index", 0},
                           {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}});
  for (const auto& piece : thinking) {
    out += event("content_block_delta", {{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", {{"type", "thinking_delta"}, {"thinking", piece}}}});
  }
  for (const auto& piece : signature) {
    out += event("content_block_delta", {{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", {{"type", "signature_delta"}, {"signature", piece}}}});
  }
  return out + event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
}

std::string tool_use_block(std::string_view id, std::string_view name,
                           const std::vector<std::string>& input_pieces, const json& start_input) {
  json block = {{"type", "tool_use"}, {"id", id}, {"name", name}};
  if (!start_input.is_null()) block["input"] = start_input;
  std::string out =
      event("content_block_start", {{"type", "content_block_start"}, {"index", 1}, {"content_block", block}});
  for (const auto& piece : input_pieces) {
    out += event("content_block_delta", {{"type", "content_block_delta"},
                                         {"index", 1},
                                         {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
  }
  return out + event("content_block_stop", {{"type", "content_block_stop"}, {"index", 1}});
}

std::string message_delta(std::string_view stop_reason) {
  return event("message_delta", {{"type", "message_delta"},
                                 {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                                 {"usage", {{"output_tokens", 12}}}});
}

std::string message_stop() {
  return event("message_stop", {{"type", "message_stop"}});
}

std::string error(std::string_view type) {
  return event("error",
               {{"type", "error"}, {"error", {{"type", type}, {"message", "Something went wrong"}}}});
}

std::string ping() {
  return event("ping", {{"type", "ping"}});
}

std::string comment(std::string_view text) {
  return fmt::format(": {}\n\n", text);
}

std::string reply(const std::string& blocks, std::string_view stop_reason) {
  return message_start() + ping() + blocks + message_delta(stop_reason) + message_stop();
}

std::string data_lines_only(std::string_view stream) {
  std::string out;
  while (!stream.empty()) {
    const auto lf = stream.find('\n');
    std::string_view line = stream.substr(0, lf);
    stream = lf == std::string_view::npos ? std::string_view{} : stream.substr(lf + 1);
    if (line.starts_with("data:")) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace sse

Script Script::stream(std::string body, std::vector<std::size_t> splits, std::chrono::milliseconds pause) {
  Script s;
  s.body = std::move(body);
  s.splits = std::move(splits);
  s.pause = pause;
  return s;
}

Script Script::stream_in_chunks(std::string body, std::size_t size, std::chrono::milliseconds pause) {
  std::vector<std::size_t> splits;
  for (std::size_t at = size; at < body.size(); at += size) splits.push_back(at);
  return stream(std::move(body), std::move(splits), pause);
}

Script Script::answer(int status, std::string body) {
  Script s;
  s.kind = Kind::Status;
  s.status = status;
  s.body = std::move(body);
  return s;
}

Script Script::redirect(int status, std::string location) {
  Script s = answer(status, "");
  s.location = std::move(location);
  return s;
}

Script Script::stall_before_headers(std::chrono::milliseconds stall) {
  Script s;
  s.kind = Kind::StallBeforeHeaders;
  s.stall = stall;
  return s;
}

Script Script::stall_after_headers(std::chrono::milliseconds stall, std::string body) {
  Script s = stream(std::move(body));
  s.end = End::Stall;
  s.stall = stall;
  return s;
}

Script Script::close_midway(std::string body) {
  Script s = stream(std::move(body));
  s.end = End::Close;
  return s;
}

Script Script::close_at_once() {
  Script s;
  s.kind = Kind::CloseAtOnce;
  return s;
}

ScriptedMessagesServer::ScriptedMessagesServer()
    : server_([this](std::shared_ptr<TcpStream> stream) { serve(std::move(stream)); }) {}

ScriptedMessagesServer::~ScriptedMessagesServer() = default;

std::string ScriptedMessagesServer::address() const {
  return fmt::format("http://127.0.0.1:{}/v1/messages", port());
}

void ScriptedMessagesServer::push(Script script) {
  std::lock_guard g(lock_);
  scripts_.push_back(std::move(script));
}

std::vector<RecordedRequest> ScriptedMessagesServer::requests() const {
  std::lock_guard g(lock_);
  return requests_;
}

std::size_t ScriptedMessagesServer::connections() const {
  return server_.connections();
}

// Every way out of serve waits for the client's close first (or for the
// server's end, which closes every connection), so its ends are the closes.
std::size_t ScriptedMessagesServer::closes() const {
  return server_.ends();
}

bool ScriptedMessagesServer::wait_for_closes(std::size_t count, std::chrono::milliseconds limit) const {
  return server_.wait_for_ends(count, limit);
}

namespace {

// Watches one connection for the client's close on a thread of its own, so
// the fixture can pause, stall and wait without a read time-out (which Wine's
// sockets do not honour).
class CloseWatch {
 public:
  explicit CloseWatch(TcpStream& stream)
      : thread_([this, &stream] {
          while (!stream.read_some(4096).empty()) {
          }
          {
            std::lock_guard g(lock_);
            closed_ = true;
          }
          changed_.notify_all();
        }) {}
  ~CloseWatch() { thread_.join(); }

  // False when the client closed its end within `limit`.
  bool client_stays(std::chrono::milliseconds limit) {
    std::unique_lock g(lock_);
    return !changed_.wait_for(g, limit, [&] { return closed_; });
  }
  void wait_for_close() {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return closed_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

namespace {

std::string status_head(int status, std::string_view extra) {
  return fmt::format("HTTP/1.1 {} Scripted\r\n{}\r\n", status, extra);
}

}  // namespace

void ScriptedMessagesServer::serve(std::shared_ptr<TcpStream> stream) {
  TcpStream& s = *stream;
  std::string head;
  std::size_t head_end;
  while ((head_end = head.find("\r\n\r\n")) == std::string::npos) {
    if (!head.empty() && head[0] == '\x16') {
      // A TLS handshake on this plain port: answer in plain HTTP, as a server
      // that does not speak TLS would, so the client's secure channel fails.
      if (s.write_all(status_head(400, "connection: close\r\n"))) s.finish_writing();
      while (!s.read_some(4096).empty()) {
      }
      return;
    }
    std::string got = head.size() > 65536 ? std::string() : s.read_some(65536);
    if (got.empty()) return;
    head += got;
  }
  std::string body = head.substr(head_end + 4);
  head.resize(head_end);

  RecordedRequest request;
  std::size_t length = 0;
  std::string_view rest = head;
  for (bool first = true; !rest.empty() || first; first = false) {
    const auto eol = rest.find("\r\n");
    std::string line(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 2);
    if (first) {
      const auto a = line.find(' ');
      const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
      request.method = line.substr(0, a);
      if (a != std::string::npos) request.target = line.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (to_lower_ascii(name) == "content-length")
      std::from_chars(value.data(), value.data() + value.size(), length);
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  while (body.size() < length) {
    std::string got = s.read_some(length - body.size());
    if (got.empty()) break;
    body += got;
  }
  if (!body.empty()) request.body = json::parse(body, nullptr, false);
  request.raw_body = body;
  CloseWatch watch(s);
  // Every way out waits for the client to close its end (or for the fixture
  // to end, which closes every connection).
  auto end_connection = [&] { watch.wait_for_close(); };
  if (request.body.is_discarded()) request.body = nullptr;

  Script script = Script::answer(599, "no script");
  {
    std::lock_guard g(lock_);
    requests_.push_back(std::move(request));
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
  }

  switch (script.kind) {
    case Script::Kind::CloseAtOnce:
      s.finish_writing();
      return end_connection();
    case Script::Kind::StallBeforeHeaders:
      if (watch.client_stays(script.stall)) s.finish_writing();
      return end_connection();
    case Script::Kind::Status: {
      std::string extra =
          fmt::format("content-type: application/json\r\ncontent-length: {}\r\nconnection: close\r\n",
                      script.body.size());
      if (script.status >= 300 && script.status < 400) extra += "location: " + script.location + "\r\n";
      if (s.write_all(status_head(script.status, extra) + script.body)) s.finish_writing();
      return end_connection();
    }
    case Script::Kind::Stream:
      break;
  }

  std::string headers = script.chunked ? "content-type: text/event-stream\r\ntransfer-encoding: chunked\r\n"
                                       : "content-type: text/event-stream\r\nconnection: close\r\n";
  if (!s.write_all(status_head(script.status, headers))) return end_connection();
  if (script.before > 0ms && !watch.client_stays(script.before)) return;
  std::vector<std::size_t> cuts = script.splits;
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(script.body.size());
  std::size_t from = 0;
  std::size_t chunk = 0;
  for (std::size_t cut : cuts) {
    const std::size_t to = std::min(cut, script.body.size());
    if (to <= from) continue;
    std::string_view piece = std::string_view(script.body).substr(from, to - from);
    from = to;
    if (script.sent) script.sent(chunk);
    // A chunk goes out in one write: three small ones would leave its end
    // waiting on the peer's delayed acknowledgement.
    const bool written =
        script.chunked ? s.write_all(fmt::format("{:x}\r\n{}\r\n", piece.size(), piece)) : s.write_all(piece);
    if (!written) return end_connection();
    const auto pause = chunk < script.pauses.size() ? script.pauses[chunk] : script.pause;
    ++chunk;
    if (from < script.body.size() && pause > 0ms && !watch.client_stays(pause)) return;
  }
  switch (script.end) {
    case Script::End::Finish:
      if (script.chunked) {
        (void)s.write_all("0\r\n\r\n");
      } else {
        s.finish_writing();
      }
      break;
    case Script::End::Close:
      s.finish_writing();
      break;
    case Script::End::Stall:
      if (!watch.client_stays(script.stall)) return;
      s.finish_writing();
      break;
  }
  end_connection();
}

}  // namespace sorvel::testing

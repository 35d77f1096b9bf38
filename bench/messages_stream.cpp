// The Messages stream reader on loopback against the scripted Messages
// server: how long a text delta takes from leaving the server to reaching the
// caller as a Text event (chunked and close-delimited bodies), and how fast
// the reader gets through a 64 MiB stream of deltas compared with reading the
// same bytes raw from a socket.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "brain/messages.h"
#include "figures.h"
#include "support/scripted_messages_server.h"
#include "system/sockets.h"

namespace {

using sorvel::bench::percentile;

using namespace sorvel;
using namespace sorvel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kDeltas = 300;
constexpr auto kPace = 10ms;  // a brisk model: 100 pieces a second
constexpr std::size_t kBigStream = 64u << 20;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A text delta as the service writes it.
std::string delta(std::string_view text) {
  return sse::text_delta(text);
}

std::string block_start() {
  return sse::event(
      "content_block_start",
      {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
}

std::string block_end() {
  return sse::event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
         sse::message_delta("end_turn") + sse::message_stop();
}

json request_body() {
  return {{"model", "local"},
          {"max_tokens", 4096},
          {"stream", true},
          {"messages", json::array({{{"role", "user"}, {"content", "Tell me a long story."}}})}};
}

std::shared_ptr<const MessagesClient> local_client(const ScriptedMessagesServer& server) {
  return std::make_shared<const MessagesClient>(MessagesClient{server.address(), std::nullopt, 600s, false});
}

bool bench_latency(bool chunked) {
  ScriptedMessagesServer server;
  // Chunk 0 opens the block, chunk i (1..kDeltas) carries delta i-1, the last
  // one ends the message.
  std::string body = sse::message_start() + block_start();
  std::vector<std::size_t> splits;
  for (int i = 0; i < kDeltas; ++i) {
    splits.push_back(body.size());
    body += delta(fmt::format("piece {} ", i));
  }
  splits.push_back(body.size());
  body += block_end();
  Script script = Script::stream(body, splits, kPace);
  script.chunked = chunked;
  auto sent = std::make_shared<std::vector<Clock::time_point>>(kDeltas + 2);
  script.sent = [sent](std::size_t chunk) {
    if (chunk < sent->size()) (*sent)[chunk] = Clock::now();
  };
  server.push(std::move(script));

  auto events = start_messages_request(local_client(server), request_body());
  std::vector<Clock::time_point> arrived;
  for (;;) {
    auto e = events.recv_for(60s);
    if (!e) break;
    if (std::holds_alternative<MessagesEvent::Text>(e->what)) arrived.push_back(Clock::now());
    if (auto* done = std::get_if<MessagesEvent::Done>(&e->what)) {
      if (!done->reply) {
        fmt::print("messages_stream: the latency stream failed: {}\n", done->reply.error());
        return false;
      }
      break;
    }
  }
  (void)server.wait_for_closes(1, 10s);
  if (arrived.size() != kDeltas) {
    fmt::print("messages_stream: {} of {} text pieces arrived\n", arrived.size(), kDeltas);
    return false;
  }
  std::vector<double> delays;
  for (int i = 0; i < kDeltas; ++i) delays.push_back(ms(arrived[i] - (*sent)[i + 1]));
  fmt::print(
      "messages_stream: delta to Text event, {} body, one delta every {} ms: median {:.2f} ms, p99 {:.2f} ms "
      "(budget: p99 within 8 ms)\n",
      chunked ? "chunked" : "close-delimited", kPace.count(), percentile(delays, 0.5),
      percentile(delays, 0.99));
  return true;
}

std::string big_stream() {
  std::string body = sse::message_start() + block_start();
  const std::string piece = delta("A fairly ordinary piece of answer text, about as long as a few tokens. ");
  while (body.size() + piece.size() < kBigStream) body += piece;
  return body + block_end();
}

// Seconds to read `bytes` raw from a loopback socket that sends them at once.
double raw_seconds(const std::string& bytes) {
  auto listener = listen_loopback();
  if (!listener) return 0;
  std::thread server([&] {
    auto stream = (*listener)->accept();
    if (!stream) return;
    (void)stream->write_all(bytes);
    stream->finish_writing();
    while (!stream->read_some(4096).empty()) {
    }
  });
  const auto start = Clock::now();
  std::size_t got = 0;
  if (auto client = connect_loopback((*listener)->port(), 2000ms)) {
    for (;;) {
      std::string chunk = (*client)->read_some(65536);
      if (chunk.empty()) break;
      got += chunk.size();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  server.join();
  return got == bytes.size() ? seconds : 0;
}

bool bench_throughput() {
  const std::string body = big_stream();
  const double mib = static_cast<double>(body.size()) / (1 << 20);

  ScriptedMessagesServer server;
  server.push(Script::stream_in_chunks(body, 64 * 1024));
  const auto start = Clock::now();
  auto events = start_messages_request(local_client(server), request_body());
  std::size_t pieces = 0;
  bool ok = false;
  // The caller looks every 8 ms and takes all that came meanwhile, as a loop
  // that waits in 8 ms slices does.
  for (;;) {
    MessagesEvent item;
    const TryRecv got = events.try_recv(item);
    if (got == TryRecv::Closed) break;
    if (got == TryRecv::Empty) {
      std::this_thread::sleep_for(8ms);
      continue;
    }
    const MessagesEvent* e = &item;
    if (std::holds_alternative<MessagesEvent::Text>(e->what)) ++pieces;
    if (auto* done = std::get_if<MessagesEvent::Done>(&e->what)) {
      ok = done->reply.has_value();
      if (!ok) fmt::print("messages_stream: the 64 MiB stream failed: {}\n", done->reply.error());
      break;
    }
  }
  const double reader = std::chrono::duration<double>(Clock::now() - start).count();
  (void)server.wait_for_closes(1, 10s);
  if (!ok) return false;
  const double raw = raw_seconds(body);
  if (raw <= 0) {
    fmt::print("messages_stream: the raw socket read failed\n");
    return false;
  }
  fmt::print(
      "messages_stream: {:.0f} MiB stream of {} deltas: reader {:.0f} MiB/s, raw socket {:.0f} MiB/s, "
      "{:.0f}% of raw (budget: at least 50%)\n",
      mib, pieces, mib / reader, mib / raw, 100 * raw / reader);
  return true;
}

}  // namespace

int main() {
  bool ok = bench_latency(true);
  ok = bench_latency(false) && ok;
  ok = bench_throughput() && ok;
  return ok ? 0 : 1;
}

#pragma once
// Sorvel's one local socket server for other programs, on 127.0.0.1. The
// first line a client sends is a token, and the token decides what the
// connection becomes: the Chrome add-on's line, a file job's tools, or an MCP
// session for a brain session's child or an outside assistant. Whoever shows
// no token the running app drew is closed without a word.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections.h"
#include "result.h"
#include "system/sockets.h"
#include "system/std_streams.h"

namespace sorvel {

struct DoorState;

inline constexpr std::size_t door_reply_max = 100;
inline constexpr std::chrono::milliseconds door_reply_wait{2000};
// Connections still owing their token line; one more closes the one that
// waited longest, so silent clients can neither pile up threads nor keep the
// door shut.
inline constexpr std::size_t door_max_waiting = 16;

// Compares every byte whatever the first difference, so the time taken tells
// a client nothing about the token.
bool same_token(std::string_view a, std::string_view b);

// A token that a brain session or a file job registers for the time it runs,
// with what the connections it opens need, and those connections: when the
// token is replaced or released they are closed.
template <class Context>
class TokenSlot {
 public:
  void set(std::string token, Context context) {
    std::vector<std::weak_ptr<TcpStream>> old;
    {
      std::lock_guard g(lock_);
      held_ = Held{std::move(token), std::move(context)};
      old.swap(opened_);
    }
    close_all(old);
  }
  // Clears the slot only while it still holds `token`: an owner that ended
  // late must not clear its successor's.
  void release(std::string_view token) {
    std::vector<std::weak_ptr<TcpStream>> old;
    {
      std::lock_guard g(lock_);
      if (!held_ || held_->token != token) return;
      held_.reset();
      old.swap(opened_);
    }
    close_all(old);
  }
  // The context when `line` is the token now registered; the stream is then
  // one of the token's connections.
  std::optional<Context> admit(std::string_view line, const std::shared_ptr<TcpStream>& stream) {
    std::lock_guard g(lock_);
    if (!held_ || !same_token(line, held_->token)) return std::nullopt;
    std::erase_if(opened_, [](const std::weak_ptr<TcpStream>& s) { return s.expired(); });
    opened_.push_back(stream);
    return held_->context;
  }

 private:
  struct Held {
    std::string token;
    Context context;
  };
  static void close_all(const std::vector<std::weak_ptr<TcpStream>>& streams) {
    for (const auto& weak : streams)
      if (auto s = weak.lock()) s->close();
  }

  std::mutex lock_;
  std::optional<Held> held_;
  std::vector<std::weak_ptr<TcpStream>> opened_;
};

// A line of at most 100 bytes, its "\n" dropped and nothing else (a "\r"
// stays), all of it within `wait`; none on a time-out, a failure or the peer
// closing first. Bytes after the 100th stay unread.
std::optional<std::string> read_door_reply(TcpStream& stream,
                                           std::chrono::milliseconds wait = door_reply_wait);

// Reads and writes of a connection as standard streams, for the services.
class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(TcpStream& stream) : stream_(stream) {}
  std::size_t read(char* into, std::size_t max) override;

 private:
  TcpStream& stream_;
};
class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(std::shared_ptr<TcpStream> stream) : stream_(std::move(stream)) {}
  bool write(std::string_view bytes) override { return stream_->write_all(bytes); }

 private:
  std::shared_ptr<TcpStream> stream_;
};

// Accepts connections until the listener closes, one thread each; then
// closes the connections still open and waits for their threads.
void serve_door(std::string door_token, std::string addon_token, std::unique_ptr<TcpListener> listener,
                std::shared_ptr<DoorState> door);

// One connection: its token line, "ok", then the service the token opens.
// `waiting` is its place among the connections that owe their token line; a
// connection closed to make room gets nothing.
void handle_door_connection(std::shared_ptr<TcpStream> stream, const std::string& door_token,
                            const std::string& addon_token, const std::shared_ptr<DoorState>& door,
                            const std::shared_ptr<WaitingConnections::Ticket>& waiting);

// Serves one outside assistant's MCP session on standard input and output and
// sets `quit` when it ends.
void mcp_session_thread(std::shared_ptr<DoorState> door, std::shared_ptr<std::atomic<bool>> quit);

}  // namespace sorvel

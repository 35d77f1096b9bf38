#pragma once
// TCP on the loopback address only: Sorvel's local servers listen on
// 127.0.0.1 with a port the system picks, and its clients reach them there.
// The Windows build serves this through Winsock; the host build has a small
// posix version so the servers can be tested natively.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace sorvel {

// One connected socket. Reads and writes may run on two threads at once;
// close() from any thread ends a blocked read.
class TcpStream {
 public:
  virtual ~TcpStream() = default;
  // Bytes up to a line feed (which is dropped, with a carriage return before
  // it). None when the peer closed, the socket failed, or `max_bytes` came
  // without a line feed.
  virtual std::optional<std::string> read_line(std::size_t max_bytes) = 0;
  // At most `max_bytes`; empty when the peer closed or the socket failed.
  virtual std::string read_some(std::size_t max_bytes) = 0;
  // The same into `into`, without a string of its own: at most `into.size()`
  // bytes, 0 when the peer closed or the socket failed.
  virtual std::size_t read_some_into(std::span<char> into);
  virtual bool write_all(std::string_view bytes) = 0;
  // How long one read may wait before it gives up; zero waits for ever.
  virtual void set_read_limit(std::chrono::milliseconds limit) = 0;
  // How long one write may wait for the peer to take bytes; zero waits for
  // ever.
  virtual void set_write_limit(std::chrono::milliseconds limit) = 0;
  // Tells the peer that nothing more comes; reading goes on.
  virtual void finish_writing() = 0;
  virtual void close() = 0;
};

// The line buffering that every system's stream shares; a system gives only
// its raw receive.
class BufferedTcpStream : public TcpStream {
 public:
  std::optional<std::string> read_line(std::size_t max_bytes) final;
  std::string read_some(std::size_t max_bytes) final;
  std::size_t read_some_into(std::span<char> into) final;

 protected:
  // Up to `max` bytes into `into`; 0 when the peer closed or the socket
  // failed.
  virtual std::size_t receive(char* into, std::size_t max) = 0;

 private:
  std::string buffer_;
};

// Why one wait for a connection gave none. Closed: the listener was closed,
// for good. Dropped: a connection went before it was taken (reset while it
// waited, an interrupted call). Failed: anything else, such as the system
// running out of sockets or buffers for a moment.
enum class AcceptFailure : std::uint8_t { Closed, Dropped, Failed };

// How long accept() waits before it tries again after a failure that may be a
// shortage of the system's.
inline constexpr std::chrono::milliseconds accept_pause{100};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual std::uint16_t port() const = 0;
  // Waits for the next connection, past any that failed; none only once the
  // listener was closed. A failure is dropped: one bad connection, or a short
  // shortage of the system's, never ends a server.
  std::unique_ptr<TcpStream> accept();
  // One wait for the next connection, or why there is none.
  virtual std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() = 0;
  virtual void close() = 0;
};

enum class ListenFailure : std::uint8_t { NoListener, NoAddress };

// A listener on 127.0.0.1 with a port chosen by the system.
[[nodiscard]] std::expected<std::unique_ptr<TcpListener>, ListenFailure> listen_loopback();

// A port on 127.0.0.1 that was free a moment ago: a listener is bound with
// port 0 and closed at once. None when the bind or its address failed.
std::optional<std::uint16_t> free_loopback_port();

// The id of the process whose TCP listener on 127.0.0.1 (or any address) has
// `port`; none when there is no such listener or the system cannot tell.
std::optional<std::uint32_t> loopback_listener_owner(std::uint16_t port);

// Connects to 127.0.0.1 at `port`, giving up after `limit`.
[[nodiscard]] Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port,
                                                                  std::chrono::milliseconds limit);

}  // namespace sorvel

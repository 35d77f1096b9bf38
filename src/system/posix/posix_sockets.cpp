// Loopback sockets for the host build's tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "system/sockets.h"

namespace sorvel {

namespace {

class PosixStream final : public BufferedTcpStream {
 public:
  explicit PosixStream(int fd) : fd_(fd) {}
  ~PosixStream() override {
    close();
    ::close(fd_);
  }

  std::size_t receive(char* into, std::size_t max) override {
    ssize_t n;
    do n = ::recv(fd_, into, max, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  bool write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void set_read_limit(std::chrono::milliseconds limit) override {
    timeval t{static_cast<time_t>(limit.count() / 1000),
              static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }

  void set_write_limit(std::chrono::milliseconds limit) override {
    timeval t{static_cast<time_t>(limit.count() / 1000),
              static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
  }

  void finish_writing() override { ::shutdown(fd_, SHUT_WR); }

  void close() override {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  std::atomic<bool> closed_{false};
};

class PosixListener final : public TcpListener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override {
    close();
    ::close(fd_);
  }
  std::uint16_t port() const override { return port_; }
  std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() override {
    if (closed_) return std::unexpected(AcceptFailure::Closed);
    int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) return std::make_unique<PosixStream>(c);
    if (closed_) return std::unexpected(AcceptFailure::Closed);
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
      return std::unexpected(AcceptFailure::Dropped);
    return std::unexpected(AcceptFailure::Failed);
  }
  void close() override {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

std::expected<std::unique_ptr<TcpListener>, ListenFailure> listen_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ListenFailure::NoListener);
  sockaddr_in a = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return std::unexpected(ListenFailure::NoListener);
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    ::close(fd);
    return std::unexpected(ListenFailure::NoAddress);
  }
  return std::make_unique<PosixListener>(fd, ntohs(bound.sin_port));
}

Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("I could not make a socket.");
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  sockaddr_in a = loopback(port);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      r = 0;
    }
  }
  if (r != 0) {
    ::close(fd);
    return fail("Nobody answered on that port.");
  }
  ::fcntl(fd, F_SETFL, flags);
  return std::unique_ptr<TcpStream>(std::make_unique<PosixStream>(fd));
}

}  // namespace sorvel

namespace sorvel {

// The host build has no owner table; its tests give the ears their own.
std::optional<std::uint32_t> loopback_listener_owner(std::uint16_t) {
  return std::nullopt;
}

}  // namespace sorvel

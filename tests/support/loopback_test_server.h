#pragma once
// What the tests' scripted servers share: a listener on 127.0.0.1, a thread
// that accepts and serves each connection on a thread of its own, and the
// counts a test waits on. Its end closes every connection it accepted and
// joins their threads, so no serving thread outlives the server: declare it
// after whatever `serve` touches, so that it ends first.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system/sockets.h"

namespace sorvel::testing {

class LoopbackTestServer {
 public:
  // Serves one connection; the connection counts as ended when it returns.
  using Serve = std::function<void(std::shared_ptr<TcpStream>)>;

  // Without a loopback listener the port is 0 and nothing is served.
  explicit LoopbackTestServer(Serve serve);
  ~LoopbackTestServer();
  LoopbackTestServer(const LoopbackTestServer&) = delete;
  LoopbackTestServer& operator=(const LoopbackTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const;
  std::size_t ends() const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const;
  bool wait_for_ends(std::size_t count, std::chrono::milliseconds limit) const;
  // Whether the server is ending: a connection that waits on its client
  // checks it now and then, since it may wait on nothing the close reaches.
  bool stopping() const;

 private:
  void accept_loop();

  Serve serve_;
  std::unique_ptr<TcpListener> listener_;
  std::uint16_t port_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<TcpStream>> streams_;
  std::vector<std::thread> workers_;
  std::size_t connections_ = 0;
  std::size_t ends_ = 0;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace sorvel::testing

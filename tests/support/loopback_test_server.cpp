#include "support/loopback_test_server.h"

#include <utility>

namespace sorvel::testing {

LoopbackTestServer::LoopbackTestServer(Serve serve) : serve_(std::move(serve)) {
  auto listener = listen_loopback();
  if (!listener) return;
  listener_ = std::move(*listener);
  port_ = listener_->port();
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackTestServer::~LoopbackTestServer() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
    for (auto& s : streams_) s->close();
  }
  changed_.notify_all();
  if (listener_) listener_->close();
  if (acceptor_.joinable()) acceptor_.join();
  // No new worker starts once the acceptor has ended.
  for (auto& w : workers_) w.join();
}

std::size_t LoopbackTestServer::connections() const {
  std::lock_guard g(lock_);
  return connections_;
}

std::size_t LoopbackTestServer::ends() const {
  std::lock_guard g(lock_);
  return ends_;
}

bool LoopbackTestServer::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, limit, [&] { return connections_ >= count; });
}

bool LoopbackTestServer::wait_for_ends(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, limit, [&] { return ends_ >= count; });
}

bool LoopbackTestServer::stopping() const {
  std::lock_guard g(lock_);
  return stopping_;
}

void LoopbackTestServer::accept_loop() {
  for (;;) {
    std::unique_ptr<TcpStream> accepted = listener_->accept();
    if (!accepted) return;
    std::shared_ptr<TcpStream> stream(std::move(accepted));
    {
      std::lock_guard g(lock_);
      if (stopping_) return;
      ++connections_;
      streams_.push_back(stream);
      workers_.emplace_back([this, stream] {
        serve_(stream);
        {
          std::lock_guard counting(lock_);
          ++ends_;
        }
        changed_.notify_all();
      });
    }
    changed_.notify_all();
  }
}

}  // namespace sorvel::testing

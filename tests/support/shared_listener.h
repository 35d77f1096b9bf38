#pragma once
#include <cstdint>
#include <memory>

#include "system/sockets.h"

namespace sorvel::testing {

// A listener shared between a server, which lets its own go when it ends, and
// the test, which may still close it after that.
class SharedListener final : public TcpListener {
 public:
  explicit SharedListener(std::shared_ptr<TcpListener> inner) : inner_(std::move(inner)) {}
  std::uint16_t port() const override { return inner_->port(); }
  std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() override {
    return inner_->accept_once();
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<TcpListener> inner_;
};

}  // namespace sorvel::testing

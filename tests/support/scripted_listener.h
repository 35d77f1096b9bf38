#pragma once
// A loopback listener whose first waits for a connection fail as a test
// scripts them; after those it accepts as the real one does. The script keeps
// when each wait began, so a test can see the pauses between them, also after
// the server let its listener go.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "shared_listener.h"
#include "system/sockets.h"

namespace sorvel::testing {

struct AcceptScript {
  explicit AcceptScript(std::vector<AcceptFailure> first) : failures(std::move(first)) {}
  std::vector<std::chrono::steady_clock::time_point> waits() {
    std::lock_guard g(lock);
    return began;
  }

  const std::vector<AcceptFailure> failures;
  std::mutex lock;
  std::size_t next = 0;
  std::vector<std::chrono::steady_clock::time_point> began;
};

class ScriptedListener final : public TcpListener {
 public:
  explicit ScriptedListener(std::shared_ptr<AcceptScript> script) : script_(std::move(script)) {
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    real_ = std::move(*made);
  }
  std::uint16_t port() const override { return real_->port(); }
  std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() override {
    {
      std::lock_guard g(script_->lock);
      script_->began.push_back(std::chrono::steady_clock::now());
      if (script_->next < script_->failures.size())
        return std::unexpected(script_->failures[script_->next++]);
    }
    return real_->accept_once();
  }
  void close() override { real_->close(); }

 private:
  std::shared_ptr<AcceptScript> script_;
  std::unique_ptr<TcpListener> real_;
};

// The scripts the servers' tests run through: losses of one connection, the
// system's short shortages, and both mixed.
inline std::vector<std::vector<AcceptFailure>> failing_first_accepts() {
  using F = AcceptFailure;
  return {{F::Dropped, F::Dropped, F::Dropped}, {F::Failed, F::Failed}, {F::Dropped, F::Failed, F::Dropped}};
}

// Checks that the wait after each Failed came only after accept's pause.
inline void expect_pauses_after_failures(AcceptScript& script) {
  const auto waits = script.waits();
  ASSERT_GT(waits.size(), script.failures.size());
  for (std::size_t i = 0; i < script.failures.size(); ++i) {
    if (script.failures[i] == AcceptFailure::Failed) {
      EXPECT_GE(waits[i + 1] - waits[i], accept_pause - std::chrono::milliseconds(5));
    }
  }
}

}  // namespace sorvel::testing

#pragma once
// The messages a Live client sent to a scripted websocket server, kept for
// the test to look at afterwards. A server script waits with `next` for the
// client's next request; pictures (realtimeInput) come between requests at
// any time, so they are kept and passed over.
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "support/scripted_websocket_server.h"

namespace sorvel::testing {

class LiveReceived {
 public:
  // None when the client closed or sent nothing else within `limit`.
  std::optional<nlohmann::json> next(WebSocketPeer& peer, std::chrono::milliseconds limit) {
    for (;;) {
      std::optional<ClientMessage> m = peer.receive(limit);
      if (!m || m->opcode == websocket::Opcode::Close) return std::nullopt;
      nlohmann::json message = nlohmann::json::parse(m->data, nullptr, false);
      {
        std::lock_guard g(lock_);
        received_.push_back(message);
      }
      if (!message.contains("realtimeInput")) return message;
    }
  }

  std::vector<nlohmann::json> all() const {
    std::lock_guard g(lock_);
    return received_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<nlohmann::json> received_;
};

}  // namespace sorvel::testing

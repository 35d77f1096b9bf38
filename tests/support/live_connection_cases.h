#pragma once
// The Gemini Live connection as one table of server script -> what the
// session reads, run by the host tests (the plain client) and the Windows
// tests (WinHTTP under Wine) alike, against the ScriptedWebSocketServer.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "brain/live/connection.h"
#include "support/scripted_websocket_server.h"

namespace sorvel::testing {

// What the server's script saw, in order.
struct ServerLog {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard g(lock);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard g(lock);
    return lines;
  }
};

struct LiveConnectionCase {
  std::string name;
  std::function<WebSocketScript(std::shared_ptr<ServerLog>)> script;
  std::optional<std::string> key = std::string("AIza-test-key+/=");
  // Run on the open session before reading.
  std::function<void(LiveSession&)> client;
  // "text:MESSAGE" for each message read, then "end:SENTENCE"; or
  // "connect:SENTENCE" alone.
  std::vector<std::string> read;
  std::vector<std::string> server;  // the log, once the connection ended
  bool windows_only = false;        // needs TLS or WinHTTP's own behaviour
};

std::vector<LiveConnectionCase> live_connection_cases();

inline void PrintTo(const LiveConnectionCase& c, std::ostream* os) {
  *os << c.name;
}

struct LiveConnectionRun {
  std::vector<std::string> read;
  std::vector<std::string> server;
  std::vector<UpgradeRequest> requests;
};

LiveConnectionRun run_live_connection_case(const LiveConnectionCase& c);

}  // namespace sorvel::testing

#pragma once
// The Messages client's behaviour as one table of script -> events and reply,
// run by the host tests (plain HTTP on the host) and the Windows tests
// (WinHTTP under Wine) alike, against the ScriptedMessagesServer.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "brain/messages.h"
#include "support/scripted_messages_server.h"

namespace sorvel::testing {

struct MessagesCase {
  std::string name;
  bool service_features = true;
  // Shared, never changed once the table is made: gtest copies every case a
  // few times at each start of a test program, and some bodies are megabytes.
  std::shared_ptr<std::vector<Script>> scripts = std::make_shared<std::vector<Script>>();
  std::chrono::milliseconds timeout{10'000};
  std::optional<std::string> key = std::string("sk-test-key");
  bool closed_port = false;  // the address names a port nobody listens on
  // What the receiver sees, Done last, each as describe() writes it.
  std::vector<std::string> events;
  std::size_t connections = 1;
};

std::vector<MessagesCase> messages_cases();

// Test output names a case, not its bytes.
inline void PrintTo(const MessagesCase& c, std::ostream* os) {
  *os << c.name;
}

// "text:PIECE", "tool:ID|NAME|INPUT" (INPUT the compact JSON or "!" and the
// sentence), "reply:BLOCKS" (a compact JSON array) or "failed:SENTENCE".
std::string describe(const MessagesEvent& event);

struct MessagesRun {
  std::vector<std::string> events;
  std::size_t connections = 0;
  bool all_closed = false;  // the fixture saw the client close every connection
};

// Runs the case through start_messages_request against `server` (fresh, with
// nothing queued) and waits until the fixture saw every connection closed.
MessagesRun run_messages_case(const MessagesCase& c, ScriptedMessagesServer& server);

// Runs the case on a fresh server and checks its events, its connections and
// that the client closed each of them.
void check_messages_case(const MessagesCase& c);

// Posts one request (a hosted client when there is a key, else a local one)
// to a fresh server that answers "A", checks that POST /v1/messages came with
// the body unchanged, and gives the request as the server saw it.
RecordedRequest post_one_request(std::optional<std::string> key);

// A 200 answer whose one event comes `event_at` after the headers and then
// nothing more, asked with a client time-out of `timeout`: what the request
// gave and how long it took from its start to its Done.
struct LateStallRun {
  std::vector<std::string> events;
  std::chrono::milliseconds took{0};
};
LateStallRun run_late_stall(std::chrono::milliseconds timeout, std::chrono::milliseconds event_at);

// Receives until Done, at most `limit` in all.
std::vector<std::string> receive_all(Receiver<MessagesEvent>& events, std::chrono::milliseconds limit);

// A request body as the Messages loop would build it.
nlohmann::json sample_messages_body();

}  // namespace sorvel::testing

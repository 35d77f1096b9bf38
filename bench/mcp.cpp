// MCP status round trips over the door on loopback: one outside assistant's
// connection, 1000 status calls one after the other, each timed from the
// write of the request to the read of its reply line.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "app_run/records.h"
#include "door.h"
#include "live.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;
constexpr int kWarmUp = 50;

double percentile(std::vector<double> v, double p) {
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace

int main() {
  auto fake = std::make_shared<testing::FakePlatform>();
  LiveLink link{fake, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  auto control = std::make_shared<ControlState>(fake, link, std::make_shared<ControlEventQueue>(), false);
  auto door = std::make_shared<DoorState>(control, link);
  auto listener = listen_loopback();
  if (!listener) {
    fmt::print("mcp: no loopback listener\n");
    return 1;
  }
  TcpListener* raw = listener->get();
  const std::uint16_t port = raw->port();
  const std::string token(32, 'd');
  std::thread serving(serve_door, token, std::string(32, 'a'), std::move(*listener), door);

  auto client = connect_loopback(port, std::chrono::seconds(2));
  if (!client || !(*client)->write_all(token + "\n") || (*client)->read_line(16) != "ok") {
    fmt::print("mcp: the door did not open\n");
    raw->close();
    serving.join();
    return 1;
  }
  TcpStream& s = **client;
  std::vector<double> ms;
  for (int i = 0; i < kWarmUp + kCalls; ++i) {
    const std::string call = fmt::format(
        "{{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"tools/call\",\"params\":{{\"name\":\"status\"}}}}\n",
        i);
    const auto began = Clock::now();
    if (!s.write_all(call) || !s.read_line(1 << 20)) {
      fmt::print("mcp: the session ended early\n");
      break;
    }
    if (i >= kWarmUp) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  if (!ms.empty())
    fmt::print("mcp door status round trip: median {:.3f} ms, 99th percentile {:.3f} ms ({} calls)\n",
               percentile(ms, 0.5), percentile(ms, 0.99), ms.size());
  s.close();
  raw->close();
  serving.join();
  return 0;
}

// MCP status round trips: 1000 status calls one after the other, each timed
// from the write of the request to the read of its reply line. First over
// the door on loopback, as one outside assistant's connection; then, in the
// Windows build, through the relay an assistant really starts: sorvel.exe mcp
// on pipes, sent to the same door by SORVEL_DOOR.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "app_run/records.h"
#include "door.h"
#include "figures.h"
#include "live.h"

#ifdef _WIN32
#include <windows.h>

#include "system/program.h"
#include "system/windows/child.h"
#endif

namespace {

using sorvel::bench::percentile;

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;
constexpr int kWarmUp = 50;

// One request line out, its reply line back; false when the session ended.
using RoundTrip = std::function<bool(const std::string& call)>;

void time_status_calls(const char* what, const RoundTrip& round_trip) {
  std::vector<double> ms;
  for (int i = 0; i < kWarmUp + kCalls; ++i) {
    const std::string call = fmt::format(
        "{{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"tools/call\",\"params\":{{\"name\":\"status\"}}}}\n",
        i);
    const auto began = Clock::now();
    if (!round_trip(call)) {
      fmt::print("mcp {}: the session ended early\n", what);
      break;
    }
    if (i >= kWarmUp) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  if (!ms.empty())
    std::printf("%s", fmt::format("mcp {} status round trip: median {:.3f} ms, 99th percentile {:.3f} ms "
                                  "({} calls)\n",
                                  what, percentile(ms, 0.5), percentile(ms, 0.99), ms.size())
                          .c_str());
  std::fflush(stdout);
}

#ifdef _WIN32
// sorvel.exe mcp with its standard input and output on pipes, relaying to the
// door at `door_line`.
bool time_relay(const std::string& door_line) {
  const std::optional<std::filesystem::path> self = own_program_path();
  if (!self) return false;
  std::optional<Pipe> to_child = make_pipe();
  std::optional<Pipe> from_child = make_pipe();
  if (!to_child || !from_child) return false;
  ChildSpec spec;
  spec.program = self->parent_path() / L"sorvel.exe";
  spec.args = {"mcp"};
  spec.env = {{"SORVEL_DOOR", door_line}};
  spec.input = to_child->read.get();
  spec.output = from_child->write.get();
  std::optional<StartedChild> child = start_child(spec);
  if (!child) {
    fmt::print("mcp relay: sorvel.exe did not start\n");
    return false;
  }
  to_child->read.reset();
  from_child->write.reset();

  std::string pending;
  char buffer[65536];
  time_status_calls("relay (sorvel mcp)", [&](const std::string& call) {
    DWORD put = 0;
    if (!WriteFile(to_child->write.get(), call.data(), static_cast<DWORD>(call.size()), &put, nullptr) ||
        put != call.size())
      return false;
    for (;;) {
      if (const std::size_t end = pending.find('\n'); end != std::string::npos) {
        pending.erase(0, end + 1);
        return true;
      }
      DWORD got = 0;
      if (!ReadFile(from_child->read.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
      pending.append(buffer, got);
    }
  });
  // The closed input ends the relay once the door has answered everything.
  to_child->write.reset();
  if (WaitForSingleObject(child->process.get(), 10000) != WAIT_OBJECT_0) {
    TerminateProcess(child->process.get(), 1);
    WaitForSingleObject(child->process.get(), 10000);
  }
  return true;
}
#endif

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
  int status = 0;

  auto client = connect_loopback(port, std::chrono::seconds(2));
  if (!client || !(*client)->write_all(token + "\n") || (*client)->read_line(16) != "ok") {
    fmt::print("mcp: the door did not open\n");
    status = 1;
  } else {
    TcpStream& s = **client;
    time_status_calls("door",
                      [&](const std::string& call) { return s.write_all(call) && s.read_line(1 << 20); });
    s.close();
  }
#ifdef _WIN32
  if (status == 0 && !time_relay(fmt::format("{} {}", port, token))) status = 1;
#endif
  raw->close();
  serving.join();
  return status;
}

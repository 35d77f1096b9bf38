// One frame of the live service's video on the real desktop: capture the
// front monitor, shrink and encode it at 1024, write it in base64 and send it
// over a websocket to a server on the loopback address, until the server has
// the whole message. The median of 20, with each stage's share. Only the
// Windows build measures; under Wine it runs through scripts/bench --wine.
#ifdef _WIN32
#include <fmt/format.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "base64.h"
#include "figures.h"
#include "jpeg.h"
#include "support/scripted_websocket_server.h"
#include "system/websocket.h"
#include "text_window.h"

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

}  // namespace

int main() {
  auto desktop = sorvel::bench::show_desktop("live frame");
  if (!desktop) return 1;
  const sorvel::Platform& platform = *desktop->platform;
  const sorvel::MonitorInfo& monitor = desktop->monitor;

  std::mutex lock;
  std::condition_variable arrived;
  std::size_t received = 0;
  sorvel::testing::ScriptedWebSocketServer server;
  server.push(sorvel::testing::WebSocketScript::accept([&](sorvel::testing::WebSocketPeer& peer) {
    while (auto m = peer.receive(std::chrono::seconds{30})) {
      if (m->opcode == sorvel::websocket::Opcode::Close) return;
      {
        std::lock_guard g(lock);
        ++received;
      }
      arrived.notify_all();
    }
  }));
  auto socket = sorvel::websocket_connect(
      {server.address("/live"), std::chrono::seconds{15}, std::chrono::seconds{15}});
  if (!socket) {
    std::fprintf(stderr, "live frame: the websocket did not open\n");
    return 1;
  }

  std::vector<double> capture, encode, base64, send, total;
  std::size_t bytes = 0;
  for (int run = -2; run < kRuns; ++run) {  // two runs to warm up
    const auto t0 = Clock::now();
    auto shot = platform.capture_screen(monitor);
    const double c = ms_since(t0);
    if (!shot) {
      std::fprintf(stderr, "live frame: %s\n", shot.error().c_str());
      return 1;
    }
    const auto t1 = Clock::now();
    auto jpeg = sorvel::encode_screenshot_jpeg(*shot, 1024);
    const double e = ms_since(t1);
    if (!jpeg) {
      std::fprintf(stderr, "live frame: the picture could not be made\n");
      return 1;
    }
    const auto t2 = Clock::now();
    const nlohmann::json frame = {
        {"realtimeInput",
         {{"video",
           {{"data", sorvel::base64_encode(
                         std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()))},
            {"mimeType", "image/jpeg"}}}}}};
    std::string text = frame.dump();
    const double b = ms_since(t2);
    bytes = text.size();
    const auto t3 = Clock::now();
    std::size_t before;
    {
      std::lock_guard g(lock);
      before = received;
    }
    if (!(*socket)->send_text(std::move(text))) {
      std::fprintf(stderr, "live frame: the send failed\n");
      return 1;
    }
    {
      std::unique_lock g(lock);
      if (!arrived.wait_for(g, std::chrono::seconds{30}, [&] { return received > before; })) {
        std::fprintf(stderr, "live frame: the server got nothing\n");
        return 1;
      }
    }
    const double s = ms_since(t3);
    if (run < 0) continue;
    capture.push_back(c);
    encode.push_back(e);
    base64.push_back(b);
    send.push_back(s);
    total.push_back(c + e + b + s);
  }
  (*socket)->close();
  const double c = median(capture), e = median(encode), b = median(base64), s = median(send);
  const double parts = c + e + b + s;
  fmt::print(
      "live frame {}x{} at 1024: {:.2f} ms median of {} (capture {:.2f} ms {:.0f}%, shrink+encode {:.2f} ms "
      "{:.0f}%, base64+JSON {:.2f} ms {:.0f}%, send {:.2f} ms {:.0f}%), {} bytes; goal 100 ms\n",
      monitor.rect.width, monitor.rect.height, median(total), kRuns, c, 100 * c / parts, e, 100 * e / parts,
      b, 100 * b / parts, s, 100 * s / parts, bytes);
  return 0;
}

#else
// The portable build has no screen to capture; this program measures only in
// the Windows build.
int main() {
  return 0;
}
#endif

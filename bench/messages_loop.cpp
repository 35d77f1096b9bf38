// The Messages tool-use loop against the scripted Messages server: how long
// run_work_loop takes to come back after Esc twice while a reply streams, and
// what Sorvel itself spends on the 40th step of a turn that sent one
// 1568-pixel picture per step (building the body, writing it as JSON and
// sending it over loopback until the reply's end arrives).
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "brain/work.h"
#include "figures.h"
#include "jpeg.h"
#include "live.h"
#include "support/fake_platform.h"
#include "support/scripted_messages_server.h"

namespace {

using namespace sorvel;
using namespace sorvel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using sorvel::bench::median;
using sorvel::bench::percentile;

constexpr int kEscRuns = 40;
constexpr auto kChunkPace = 40ms;  // a text piece every 40 ms, slower than a slice

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A reply of many text pieces, each its own chunk.
Script slow_reply() {
  std::vector<std::string> pieces(200, "word ");
  const std::string body = sse::reply(sse::text_block(pieces));
  std::vector<std::size_t> splits;
  for (std::size_t at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 2))
    if (at + 2 < body.size()) splits.push_back(at + 2);
  return Script::stream(body, splits, kChunkPace);
}

bool esc_to_return() {
  std::vector<double> delays;
  for (int run = 0; run < kEscRuns; ++run) {
    auto fake = std::make_shared<FakePlatform>();
    auto view = std::make_shared<LiveView>();
    auto queue = std::make_shared<ControlEventQueue>();
    LiveLink link(fake, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>());
    ControlState control(fake, link, queue, false);
    Result<std::uint64_t> turn = control.live_may_start(false, WatchMode::Any, false);
    if (!turn) return false;
    ScriptedMessagesServer server;
    Script script = slow_reply();
    std::atomic<Clock::rep> pressed{0};
    const std::size_t at_chunk = 3 + static_cast<std::size_t>(run % 5);
    script.sent = [&](std::size_t index) {
      if (index != at_chunk) return;
      // Half a chunk after this one leaves, so the loop is waiting.
      std::this_thread::sleep_for(kChunkPace / 2);
      const Instant t = fake->clock_now();
      live_send_event(*queue, ControlEvent{ControlEvent::Hand{HandSource::User, InputEvent::esc_down(), t}});
      live_send_event(*queue, ControlEvent{ControlEvent::Hand{HandSource::User, InputEvent::esc_up(), t}});
      live_send_event(*queue, ControlEvent{ControlEvent::Hand{HandSource::User, InputEvent::esc_down(), t}});
      pressed = Clock::now().time_since_epoch().count();
    };
    server.push(std::move(script));
    auto client =
        std::make_shared<const MessagesClient>(MessagesClient{server.address(), "sk-bench", 60s, true});
    const BrainOutcome got = run_work_loop(control, link, client, "strong", "You are Sorvel.", {}, nullptr,
                                           std::nullopt, *turn, "hi");
    const Clock::time_point back = Clock::now();
    if (got.finished || pressed.load() == 0) {
      fmt::print("messages_loop: run {} was not stopped by Esc\n", run);
      return false;
    }
    delays.push_back(ms(back - Clock::time_point(Clock::duration(pressed.load()))));
  }
  fmt::print(
      "messages_loop: Esc twice to run_work_loop back, {} runs, a text piece every {} ms: median {:.2f} ms, "
      "p99 {:.2f} ms (budget: one 8 ms slice plus one chunk)\n",
      kEscRuns, kChunkPace.count(), median(delays), percentile(delays, 0.99));
  return true;
}

// A 1568 × 882 picture drawn as screens are: flat panels, a title bar and
// lines of dark glyph-like marks with hard edges, no noise. Screens compress
// far better than noise does, and the body's size is what the step costs.
std::string screen_picture() {
  constexpr std::uint32_t w = 1568, h = 882;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 random(7);
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * w + x) * 3];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (y < 40)
        put(x, y, 60, 45, 35);  // title bar
      else if (x < 300)
        put(x, y, 240, 236, 232);  // side panel
      else
        put(x, y, 255, 255, 255);  // page
    }
  }
  // Words: runs of glyph cells 7 × 12 pixels, each glyph a few strokes.
  for (std::uint32_t line_top = 60; line_top + 14 < h; line_top += 22) {
    std::uint32_t x = line_top % 3 == 0 ? 20 : 320;
    const std::uint32_t end = x < 300 ? 280 : w - 40 - random() % 400;
    while (x + 8 < end) {
      const std::uint32_t word = 2 + random() % 9;
      for (std::uint32_t g = 0; g < word && x + 8 < end; ++g, x += 8) {
        const std::uint32_t strokes = random();
        for (std::uint32_t dy = 0; dy < 12; ++dy)
          for (std::uint32_t dx = 0; dx < 7; ++dx)
            if ((strokes >> ((dy / 3) * 4 + dx / 2)) & 1) put(x + dx, line_top + dy, 40, 40, 40);
      }
      x += 8;
    }
  }
  auto jpeg = encode_jpeg_bgr(bgr, w, h);
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

bool fortieth_step() {
  const std::string picture = screen_picture();
  if (picture.empty()) {
    fmt::print("messages_loop: the screen picture could not be encoded\n");
    return false;
  }
  // The conversation as 39 steps left it: each an assistant call, its result
  // and its picture.
  json conversation = json::array({{{"role", "user"}, {"content", "tidy my desktop"}}});
  for (int step = 0; step < 39; ++step) {
    const std::string id = fmt::format("toolu_{:02}", step);
    conversation.push_back(
        {{"role", "assistant"},
         {"content",
          json::array({{{"type", "tool_use"}, {"id", id}, {"name", "look"}, {"input", json::object()}}})}});
    conversation.push_back({{"role", "user"},
                            {"content", json::array({{{"type", "tool_result"},
                                                      {"tool_use_id", id},
                                                      {"content", "Picture."},
                                                      {"is_error", false}}})}});
    conversation.push_back({{"role", "user"}, {"content", json::array({content_block(picture)})}});
  }
  ScriptedMessagesServer server;
  auto client =
      std::make_shared<const MessagesClient>(MessagesClient{server.address(), "sk-bench", 60s, true});
  std::vector<double> built, sent;
  std::size_t body_bytes = 0;
  for (int run = 0; run < 20; ++run) {
    server.push(Script::stream(sse::reply(sse::text_block({"Done."}))));
    const Clock::time_point start = Clock::now();
    json body = work_request_body(*client, "strong", "You are Sorvel.", conversation, true);
    body_bytes = body.dump().size();
    built.push_back(ms(Clock::now() - start));
    // The client writes the body itself; the round trip also holds the test
    // server reading and parsing it, so it bounds Sorvel's cost from above.
    const Clock::time_point post = Clock::now();
    Receiver<MessagesEvent> events = start_messages_request(client, std::move(body));
    for (;;) {
      std::optional<MessagesEvent> event = events.recv_for(60s);
      if (!event) {
        fmt::print("messages_loop: the 40th step got no reply\n");
        return false;
      }
      if (auto* done = std::get_if<MessagesEvent::Done>(&event->what)) {
        if (!done->reply) {
          fmt::print("messages_loop: the 40th step failed: {}\n", done->reply.error());
          return false;
        }
        break;
      }
    }
    sent.push_back(ms(Clock::now() - post));
  }
  fmt::print(
      "messages_loop: 40th step with one 1568-pixel picture ({} KiB) per step, body {:.1f} MiB: build and "
      "write median {:.1f} ms, p99 {:.1f} ms; send until the reply ended median {:.1f} ms, p99 {:.1f} ms "
      "(budget: 60 ms for build, write and send)\n",
      picture.size() / 1024, static_cast<double>(body_bytes) / (1 << 20), median(built),
      percentile(built, 0.99), median(sent), percentile(sent, 0.99));
  return true;
}

}  // namespace

int main() {
  const bool esc = esc_to_return();
  const bool step = fortieth_step();
  return esc && step ? 0 : 1;
}

#include "watch.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "live/events.h"

namespace sorvel {

namespace {

constexpr Duration watch_time = std::chrono::seconds(20);
constexpr Duration poll_gap = std::chrono::milliseconds(10);

void print_line(Console& console, const std::string& line) {
  console.out(line + "\n");
}

}  // namespace

Done watch_command(const Platform& platform, Console& console) {
  auto queue = std::make_shared<ControlEventQueue>();
  if (Done started = platform.watch_input(queue); !started) return started;
  print_line(console, "Watching for 20 seconds. Move, click, scroll and type.");
  const Instant started_at = platform.clock_now();
  std::vector<ControlEvent> events;
  std::string last;
  std::uint64_t moves = 0;
  while (platform.clock_now() - started_at < watch_time) {
    queue->drain(events);
    for (const ControlEvent& e : events) {
      std::string line;
      if (const auto* h = std::get_if<ControlEvent::Hand>(&e.value)) {
        if (h->what.kind == InputEvent::Kind::Move) {
          ++moves;
          line = fmt::format("{} moved the mouse", hand_source_text(h->from));
        } else {
          line = fmt::format("{}: {}", hand_source_text(h->from), input_event_text(h->what));
        }
      } else {
        line = control_event_text(e);
      }
      // A run of equal lines, such as a steady stream of moves, shows once.
      if (line == last) continue;
      print_line(console, line);
      last = std::move(line);
    }
    platform.sleep(poll_gap);
  }
  print_line(console, fmt::format("Done. {} mouse moves.", moves));
  return done();
}

}  // namespace sorvel

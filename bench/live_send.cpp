// The ControlEvent queue from the hooks' side: what one live_send_event costs
// while four producer threads send and housekeeping drains at the same time,
// and what one housekeeping pass over a full queue of 10000 events costs.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "figures.h"
#include "live.h"

namespace {

using sorvel::bench::percentile;

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int kProducers = 4;
constexpr int kSendsEach = 250'000;
constexpr int kPasses = 50;

struct Rig {
  std::shared_ptr<testing::FakePlatform> fake = std::make_shared<testing::FakePlatform>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  LiveLink link{fake, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  ControlState control{fake, link, queue, false};
};

double ns(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

// The person's input as the hooks see it: mostly small moves, some keys,
// wheel turns and clicks, stamped with the time of the hook call.
ControlEvent hook_event(int i, Instant at) {
  InputEvent what = InputEvent::move(i % 2 ? 1 : -1, 0);
  if (i % 16 == 5) what = InputEvent::key();
  if (i % 16 == 9) what = InputEvent::scroll();
  if (i % 32 == 13) what = InputEvent::press(false);
  return ControlEvent{ControlEvent::Hand{HandSource::User, what, at}};
}

void bench_send() {
  Rig rig;
  (void)rig.control.live_may_start(false, WatchMode::Ignore, false);
  const auto start = Clock::now();
  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  std::vector<std::vector<double>> times(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      auto& mine = times[p];
      mine.reserve(kSendsEach);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kSendsEach; ++i) {
        const auto before = Clock::now();
        live_send_event(*rig.queue, hook_event(i, Instant(before - start)));
        mine.push_back(ns(Clock::now() - before));
      }
      finished.fetch_add(1);
    });
  }
  std::thread keeper([&] {
    while (!go.load()) std::this_thread::yield();
    while (finished.load() < kProducers) rig.control.live_refresh();
  });
  go = true;
  for (auto& t : producers) t.join();
  keeper.join();

  std::vector<double> all;
  for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
  // The cost of reading the clock twice, which every figure above includes.
  std::vector<double> clock_cost;
  for (int i = 0; i < 100'000; ++i) {
    const auto a = Clock::now();
    clock_cost.push_back(ns(Clock::now() - a));
  }
  fmt::print("live_send_event with {} producers while housekeeping drains: median {:.0f} ns per call\n",
             kProducers, percentile(all, 0.5));
  fmt::print(
      "live_send_event with {} producers while housekeeping drains: 99th percentile {:.0f} ns per call\n",
      kProducers, percentile(all, 0.99));
  fmt::print("live_send_event: the clock reading inside each figure costs {:.0f} ns (median)\n",
             percentile(clock_cost, 0.5));
  fmt::print("live_send_event: housekeeping fell behind {} times in {} sends\n",
             rig.control.live_stop_count(), all.size());
}

void bench_full_queue_pass() {
  Rig rig;
  (void)rig.control.live_may_start(false, WatchMode::Ignore, false);
  std::vector<double> passes;
  Instant at{0};
  for (int run = 0; run < kPasses; ++run) {
    for (std::size_t i = 0; i < ControlEventQueue::capacity; ++i) {
      at += std::chrono::microseconds(100);
      live_send_event(*rig.queue, hook_event(static_cast<int>(i), at));
    }
    const auto before = Clock::now();
    rig.control.live_refresh();
    passes.push_back(ns(Clock::now() - before));
  }
  fmt::print("housekeeping pass over a full queue of {} events: median {:.1f} us (of {} passes)\n",
             ControlEventQueue::capacity, percentile(passes, 0.5) / 1000.0, kPasses);
}

}  // namespace

int main() {
  bench_send();
  bench_full_queue_pass();
  return 0;
}

// Several hook-like producers against housekeeping on other threads: every
// event must be applied exactly once, in each producer's order. Meant to run
// under the sanitizers of the host build.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

TEST(ControlStress, NoEventIsLostOrAppliedTwice) {
  constexpr int producers = 4;
  constexpr int per_producer = 2000;  // all of them fit the queue, so none may be dropped
  ControlRig rig;
  // Moves count only as activity in this mode, and with one time stamp for
  // all of them none is pruned: the applied moves pile up in recent_moves.
  rig.start(WatchMode::KeysAndClicks);

  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < per_producer; ++i) {
        live_send_event(*rig.queue, ControlEvent{ControlEvent::Hand{HandSource::User,
                                                                    InputEvent::move(p + 1, i), at_ms(0)}});
        if (i % 64 == 0) std::this_thread::yield();
      }
      finished.fetch_add(1);
    });
  }
  // Two housekeepers, as the UI loop and a hands thread would be.
  std::vector<std::thread> keepers;
  for (int k = 0; k < 2; ++k) {
    keepers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      while (finished.load() < producers) rig.control.live_refresh();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (auto& t : keepers) t.join();
  rig.control.live_refresh();

  const ControlFields f = rig.state();
  ASSERT_EQ(f.phase, ControlPhase::Working);
  ASSERT_EQ(f.recent_moves.size(), std::size_t{producers} * per_producer);
  std::vector<int> next(producers, 0);
  for (const RecentMove& m : f.recent_moves) {
    const int p = m.dx - 1;
    ASSERT_GE(p, 0);
    ASSERT_LT(p, producers);
    ASSERT_EQ(m.dy, next[p]) << "producer " << p;  // once each, in its own order
    ++next[p];
  }
  EXPECT_EQ(rig.queue->waiting(), 0u);
}

}  // namespace
}  // namespace sorvel::testing

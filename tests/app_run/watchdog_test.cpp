#include "app_run/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class WatchdogTest : public ControlFixture {
 protected:
  void stamp(Instant at) {
    view->with([&](LiveViewFields& f) { f.heartbeat = at; });
  }
  std::uint64_t stops() { return state().stop_count; }
};

TEST_F(WatchdogTest, StopsWorkAndQuestionsOnceTheHeartbeatIsASecondOld) {
  struct Row {
    const char* name;
    From from;
    std::optional<Duration> heartbeat_age;  // none: never stamped
    bool stops;
  };
  const std::vector<Row> rows = {
      {"working, fresh", From::Working, 999ms, false},
      {"working, a second old", From::Working, 1000ms, true},
      {"working, two seconds old", From::Working, 2s, true},
      {"working, stamp from the future", From::Working, -50ms, false},
      {"working, never drawn", From::Working, std::nullopt, true},
      {"confirming, a second old", From::Confirming, 1000ms, true},
      {"ready", From::Ready, 2s, false},
      {"paused", From::Paused, 2s, false},
      {"listening", From::Listening, 2s, false},
      {"typing", From::Typing, 2s, false},
      {"already stopped", From::Stopped, 2s, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControlRig rig;
    rig.fake->advance(10s);
    rig.reach(row.from);
    const ControlPhase before = rig.phase();
    const std::uint64_t stops_before = rig.state().stop_count;
    rig.view->with([&](LiveViewFields& f) {
      f.heartbeat.reset();
      if (row.heartbeat_age) f.heartbeat = rig.fake->clock_now() - *row.heartbeat_age;
    });
    EXPECT_EQ(watchdog_look(rig.control, rig.link), row.stops);
    if (row.stops) {
      EXPECT_EQ(rig.phase(), ControlPhase::Stopped);
      EXPECT_EQ(rig.state().stop_count, stops_before + 1);
      EXPECT_EQ(rig.answer(), "My window stopped answering, so I stopped.");
      // The work is over: the next look has nothing to stop.
      EXPECT_FALSE(watchdog_look(rig.control, rig.link));
      EXPECT_EQ(rig.state().stop_count, stops_before + 1);
    } else {
      EXPECT_EQ(rig.phase(), before);
      EXPECT_EQ(rig.state().stop_count, stops_before);
    }
  }
}

TEST_F(WatchdogTest, ATurnThatEndsWhileTheWindowIsLookedAtIsLeftAlone) {
  fake->advance(10s);
  start();
  // The first reading is the phase's, the second the heartbeat's; right after
  // it the hooks die, so the turn ends before the watchdog takes the lock.
  const int readings = fake->clock_readings;
  fake->on_clock_read = [&](int reading) {
    if (reading == readings + 2) fake->watch_alive = false;
  };
  EXPECT_FALSE(watchdog_look(control, link));
  fake->on_clock_read = nullptr;
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(answer(), "I can no longer see your mouse and keyboard, so I stopped.");
}

TEST_F(WatchdogTest, AHungWindowStopsTheWorkOnTheFirstLookAfterASecond) {
  fake->advance(1s);
  const Instant last_frame = fake->clock_now();
  stamp(last_frame);
  start();
  auto stop_workers = std::make_shared<std::atomic<bool>>(false);
  std::optional<Duration> seen_stopped_at;
  fake->on_sleep = [&](Duration now) {
    if (seen_stopped_at || phase() != ControlPhase::Stopped) return;
    seen_stopped_at = now;
    stop_workers->store(true);
  };
  window_watchdog(stop_workers, std::shared_ptr<ControlState>(&control, [](ControlState*) {}), link);

  // Looks at +0, +5 ms, ... +995 ms find the window answering; the look at
  // +1000 ms stops the work, seen after its 5 ms sleep.
  ASSERT_TRUE(seen_stopped_at.has_value());
  EXPECT_EQ(*seen_stopped_at - last_frame, 1005ms);
  EXPECT_EQ(answer(), "My window stopped answering, so I stopped.");
  EXPECT_EQ(stops(), 1u);
  for (Duration d : fake->sleeps) EXPECT_EQ(d, Duration(5ms));
}

TEST_F(WatchdogTest, OutsideWorkTheWatchWaitsForATurnInsteadOfLooking) {
  fake->advance(1s);
  stamp(fake->clock_now());
  auto stop_workers = std::make_shared<std::atomic<bool>>(false);
  std::thread watch(window_watchdog, stop_workers,
                    std::shared_ptr<ControlState>(&control, [](ControlState*) {}), link);
  // While ready the UI stamps nothing and nothing may be stopped. A watch
  // that kept looking would spend this pause sleeping on the fake clock, whose
  // sleeps take no time, and find the stamp long stale once the turn begins.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(phase(), ControlPhase::Ready);
  start();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (phase() != ControlPhase::Stopped && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  stop_workers->store(true);
  watch.join();

  // Looks from the turn's start every 5 ms, the one at +1000 ms stopping the
  // work, one sleep after it; then the stopped phase is waited out, not
  // looked at, until the flag ends the watch.
  EXPECT_EQ(answer(), "My window stopped answering, so I stopped.");
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(fake->sleeps.size(), 201u);
  for (Duration d : fake->sleeps) EXPECT_EQ(d, Duration(5ms));

  // A flag set before the start ends it before any look.
  fake->sleeps.clear();
  window_watchdog(stop_workers, std::shared_ptr<ControlState>(&control, [](ControlState*) {}), link);
  EXPECT_TRUE(fake->sleeps.empty());
}

TEST_F(WatchdogTest, AWaitForWorkEndsOnTheWakeAfterTheStopFlagAndOnlyThen) {
  // The recheck is an hour, so only a wake can end these waits in time.
  auto stop_workers = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> ended{0};  // 1: work began, 2: told to stop
  std::thread wait([&] { ended = control.wait_for_work(*stop_workers, std::chrono::hours(1)) ? 1 : 2; });
  // A wake with the flag off is no reason to stop waiting.
  for (int i = 0; i < 20; ++i) {
    control.wake_waiters();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ended.load(), 0);
  start();
  wait.join();
  EXPECT_EQ(ended.load(), 1);

  // Outside work the raised flag and the wake end the wait, as the run ends
  // an idle watchdog.
  stamp(fake->clock_now());
  fake->advance(1s);
  ASSERT_TRUE(watchdog_look(control, link));
  ended = 0;
  std::thread idle([&] { ended = control.wait_for_work(*stop_workers, std::chrono::hours(1)) ? 1 : 2; });
  std::this_thread::sleep_for(20ms);
  stop_workers->store(true);
  control.wake_waiters();
  idle.join();
  EXPECT_EQ(ended.load(), 2);
}

}  // namespace
}  // namespace sorvel::testing

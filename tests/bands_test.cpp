#include "bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorvel {
namespace {

TEST(RunBands, EveryBandRunsOnceAndAllHaveEndedOnReturn) {
  for (std::size_t count = 0; count <= 9; ++count) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    run_bands(count, [&](std::size_t band) {
      // Long enough that a helper is still busy when the caller's own band
      // ends.
      std::this_thread::sleep_for(std::chrono::milliseconds(band == 0 ? 0 : 2));
      runs[band].fetch_add(1);
    });
    for (std::size_t b = 0; b < count; ++b) EXPECT_EQ(runs[b].load(), 1) << "band " << b;
  }
}

TEST(RunBands, AFailingBandIsThrownToTheCallerOnceTheOthersHaveEnded) {
  for (std::size_t failing : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(failing);
    std::atomic<int> ended{0};
    EXPECT_THROW(run_bands(4,
                           [&](std::size_t band) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(3));
                             if (band == failing) throw std::runtime_error("band failed");
                             ended.fetch_add(1);
                           }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 3);
  }
  // The helpers serve the next caller as before.
  std::atomic<int> runs{0};
  run_bands(4, [&](std::size_t) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 4);
}

TEST(RunBands, CallersOnSeveralThreadsEachGetAllTheirBands) {
  // The callers share the helpers, and each runs itself what no helper took.
  constexpr int kCallers = 6, kRounds = 50;
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<int> seen(5, 0);
        run_bands(seen.size(), [&](std::size_t band) { seen[band] += static_cast<int>(band) + 1; });
        for (std::size_t b = 0; b < seen.size(); ++b)
          if (seen[b] != static_cast<int>(b) + 1) wrong.fetch_add(1);
      }
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(band_slots(), 1u);
  EXPECT_LE(band_slots(), 4u);
}

TEST(RunBands, ABandMayRunBandsOfItsOwn) {
  // The screen picture's JPEG runs bands inside the look's own band.
  std::atomic<int> inner{0};
  run_bands(4, [&](std::size_t) { run_bands(4, [&](std::size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 16);
}

TEST(RunBands, ACallEndsWhileEveryHelperWaitsInAnotherCallsBands) {
  // The first call's helper bands wait for a flag that only the second
  // call's last band sets: with every helper held, the second caller must
  // run that band itself.
  std::atomic<bool> flag{false};
  std::thread first([&] {
    run_bands(4, [&](std::size_t band) {
      if (band == 0) return;
      while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run_bands(2, [&](std::size_t band) {
    if (band == 1) flag.store(true);
  });
  first.join();
  EXPECT_TRUE(flag.load());
}

}  // namespace
}  // namespace sorvel

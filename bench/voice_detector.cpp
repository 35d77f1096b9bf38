// The speech detector on the voice thread: what one 20 ms block costs
// (`track_voice_level` over a voice-like signal in a noisy room), the noise
// floor's selection against a full sort of the 250 levels it looks at, and
// what `trim_silence` and a copy of the longest clip (760 blocks) cost. The
// budget: the 100 blocks of a full microphone channel within 1 ms.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "../tests/support/test_sounds.h"
#include "voice/split.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Keeps the optimiser from dropping work whose result is unused.
volatile float sink = 0.0f;

void bench_blocks() {
  const std::vector<float> sound = testing::joined(
      {testing::room_noise(2.0, 3), testing::voice_with_pause(3.0, 0.3, 3.0), testing::room_noise(2.0, 4)});
  const auto blocks = testing::blocks_of(sound);
  constexpr int rounds = 40;
  VoiceLevel tracker;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (std::span<const float> block : blocks)
      sink = sink + static_cast<float>(track_voice_level(tracker, block));
  }
  const double per_block = ns_since(start) / (rounds * static_cast<double>(blocks.size()));
  fmt::print("track_voice_level: {:.0f} ns per block; 100 blocks in {:.3f} ms (budget 1 ms)\n", per_block,
             per_block * 100 / 1e6);
}

void bench_floor() {
  std::vector<float> levels = testing::room_noise(250.0 / testing::sound_rate, 9);
  for (float& v : levels) v = std::abs(v);
  constexpr int rounds = 20000;
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) sink = sink + frame_level_floor(levels);
  const double select_ns = ns_since(start) / rounds;
  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::vector<float> copy = levels;
    std::sort(copy.begin(), copy.end());
    sink = sink + copy[copy.size() / 7];
  }
  const double sort_ns = ns_since(start) / rounds;
  fmt::print("floor of 250 levels: selection {:.0f} ns, full sort {:.0f} ns (sort / selection {:.2f})\n",
             select_ns, sort_ns, sort_ns / select_ns);
}

void bench_clip() {
  const std::vector<float> clip = testing::in_room(testing::joined(
      {testing::silence(2.0), testing::voice_like(11.2), testing::silence(2.0)}));  // 760 blocks
  constexpr int rounds = 200;
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) sink = sink + static_cast<float>(trim_silence(clip).size());
  const double trim_ns = ns_since(start) / rounds;
  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::vector<float> copy = clip;
    sink = sink + copy[copy.size() / 2];
  }
  const double copy_ns = ns_since(start) / rounds;
  fmt::print("760-block clip ({} samples): trim_silence {:.1f} us, copy {:.1f} us\n", clip.size(),
             trim_ns / 1e3, copy_ns / 1e3);
}

}  // namespace

int main() {
  bench_blocks();
  bench_floor();
  bench_clip();
}

// One pass of the voice thread that drains a full microphone channel (100
// blocks, 2 s of sound) while a clip records: a talk-key recording, and a
// detector clip with the wake word on. The budget: a tenth of the 10 ms
// pass, 1 ms, on one core.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "voice/voice_rig.h"

namespace {

using namespace sorvel;
using namespace sorvel::testing;
using Clock = std::chrono::steady_clock;

constexpr int blocks_per_pass = 100;

void fill_channel(VoiceRig& rig, const std::vector<std::vector<float>>& blocks, std::size_t& next) {
  std::lock_guard g(rig.platform->lock);
  for (int i = 0; i < blocks_per_pass; ++i) {
    (void)rig.platform->mic_sender->try_send(MicBlock{false, blocks[next]});
    next = (next + 1) % blocks.size();
  }
}

std::vector<std::vector<float>> blocks_from(const std::vector<float>& sound) {
  std::vector<std::vector<float>> out;
  for (std::span<const float> b : blocks_of(sound)) out.emplace_back(b.begin(), b.end());
  return out;
}

// The median and the slowest of the timed passes, in ms.
void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  fmt::print("{}: one pass over 100 blocks {:.3f} ms median, {:.3f} ms slowest of {} (budget 1 ms)\n", what,
             ms[ms.size() / 2], ms.back(), ms.size());
}

void bench_talk_recording() {
  VoiceRig rig;
  const auto blocks = blocks_from(in_room(voice_like(4.0)));
  std::size_t next = 0;
  std::vector<double> times;
  for (int round = 0; round < 200; ++round) {
    // A new recording every ten rounds stays under the 28 s limit.
    if (round % 10 == 0) rig.press();
    fill_channel(rig, blocks, next);
    const auto start = Clock::now();
    voice_pass(*rig.v);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rig.platform->advance(std::chrono::milliseconds(10));
  }
  report("talk-key recording", times);
}

void bench_detector_clip() {
  VoiceRig rig(true);
  rig.pass();
  rig.play(room_noise(1.0));
  // Voice without pauses keeps the detector's clip open; it ends at 15.2 s
  // and a new one starts, so every pass records.
  const auto blocks = blocks_from(in_room(voice_like(4.0)));
  std::size_t next = 0;
  std::vector<double> times;
  for (int round = 0; round < 200; ++round) {
    fill_channel(rig, blocks, next);
    const auto start = Clock::now();
    voice_pass(*rig.v);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    rig.platform->advance(std::chrono::milliseconds(10));
    rig.collect();
    rig.to_ears.clear();
  }
  report("detector clip", times);
}

}  // namespace

int main() {
  bench_talk_recording();
  bench_detector_clip();
}

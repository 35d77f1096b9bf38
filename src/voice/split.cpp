#include "voice/split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace sorvel {

namespace {

constexpr std::size_t frame_samples = 320;

// The IEEE 754 total order as a signed key: negatives (a negative NaN
// included) come first, a positive NaN last.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

float floor_of(std::span<float> levels) {
  if (levels.empty()) return 0.0f;
  auto rank = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 7);
  std::nth_element(levels.begin(), rank, levels.end(),
                   [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  return *rank;
}

struct FrameFacts {
  std::vector<float> levels;
  float floor = 0.0f;
};

FrameFacts frame_facts(std::span<const float> samples) {
  FrameFacts facts{frame_levels(samples), 0.0f};
  facts.floor = frame_level_floor(facts.levels);
  return facts;
}

LevelEvent end_clip(VoiceLevel& tracker) {
  tracker.recording = false;
  return tracker.loud_count >= 8 ? LevelEvent::Ended : LevelEvent::Dropped;
}

}  // namespace

float block_level(std::span<const float> samples) {
  float sum = 0.0f;
  for (float v : samples) sum += v * v;
  return std::sqrt(sum / static_cast<float>(std::max<std::size_t>(samples.size(), 1)));
}

float frame_level_floor(std::span<const float> levels) {
  std::vector<float> copy(levels.begin(), levels.end());
  return floor_of(copy);
}

std::vector<float> frame_levels(std::span<const float> samples) {
  std::vector<float> levels;
  levels.reserve((samples.size() + frame_samples - 1) / frame_samples);
  for (std::size_t at = 0; at < samples.size(); at += frame_samples) {
    levels.push_back(block_level(samples.subspan(at, std::min(frame_samples, samples.size() - at))));
  }
  return levels;
}

LevelEvent track_voice_level(VoiceLevel& tracker, std::span<const float> block) {
  const float level = block_level(block);
  if (tracker.history.size() < level_history_blocks) {
    tracker.history.push_back(level);
  } else {
    tracker.history[tracker.history_next] = level;
    tracker.history_next = (tracker.history_next + 1) % level_history_blocks;
  }
  // The floor is a selection over a copy: the ring's order must survive it.
  std::array<float, level_history_blocks> scratch;
  std::copy(tracker.history.begin(), tracker.history.end(), scratch.begin());
  const float floor = floor_of(std::span(scratch.data(), tracker.history.size()));

  if (tracker.recording) {
    tracker.clip.insert(tracker.clip.end(), block.begin(), block.end());
    tracker.block_count += 1;
    if (level > std::max(1.8f * floor, floor + 0.002f)) {
      tracker.loud_count += 1;
      const std::uint32_t quiet_before = tracker.quiet_run;
      tracker.quiet_run = 0;
      if (tracker.block_count >= clip_block_limit) return end_clip(tracker);
      return quiet_before >= 10 && tracker.loud_count >= 8 ? LevelEvent::Resumed : LevelEvent::None;
    }
    tracker.quiet_run += 1;
    if (tracker.quiet_run >= 40 || tracker.block_count >= clip_block_limit) return end_clip(tracker);
    return tracker.quiet_run == 10 && tracker.loud_count >= 8 ? LevelEvent::Paused : LevelEvent::None;
  }

  // The pre-roll reuses the buffer of the block it drops, so listening in a
  // quiet room allocates nothing.
  std::vector<float> copy;
  if (tracker.pre_roll.size() >= pre_roll_blocks) {
    copy = std::move(tracker.pre_roll.front());
    tracker.pre_roll.pop_front();
  }
  copy.assign(block.begin(), block.end());
  tracker.pre_roll.push_back(std::move(copy));

  if (level > std::max(3.0f * floor, floor + 0.004f)) {
    tracker.loud_run += 1;
  } else {
    tracker.loud_run = 0;
  }
  if (tracker.loud_run < 2) return LevelEvent::None;

  tracker.recording = true;
  tracker.clip.clear();
  for (const std::vector<float>& earlier : tracker.pre_roll) {
    tracker.clip.insert(tracker.clip.end(), earlier.begin(), earlier.end());
  }
  tracker.pre_roll.clear();
  tracker.block_count = 2;
  tracker.loud_count = 2;
  tracker.quiet_run = 0;
  tracker.loud_run = 0;
  return LevelEvent::Started;
}

void reset_voice_level(VoiceLevel& tracker) {
  tracker.recording = false;
  tracker.loud_run = 0;
  tracker.pre_roll.clear();
  tracker.clip.clear();
}

bool has_speech(std::span<const float> samples) {
  const FrameFacts facts = frame_facts(samples);
  const float threshold = std::max(2.0f * facts.floor, 0.004f);
  const auto loud =
      std::count_if(facts.levels.begin(), facts.levels.end(), [&](float level) { return level > threshold; });
  return loud > 7;
}

std::span<const float> trim_silence(std::span<const float> samples) {
  const FrameFacts facts = frame_facts(samples);
  const float threshold = std::max(1.8f * facts.floor, 0.003f);
  auto above = [&](float level) { return level > threshold; };
  auto first = std::find_if(facts.levels.begin(), facts.levels.end(), above);
  if (first == facts.levels.end()) return samples;
  auto last = std::find_if(facts.levels.rbegin(), facts.levels.rend(), above);
  const auto begin = static_cast<std::size_t>(first - facts.levels.begin()) * frame_samples;
  const auto end =
      std::min(samples.size(), static_cast<std::size_t>(facts.levels.rend() - last) * frame_samples);
  return samples.subspan(begin, end - begin);
}

}  // namespace sorvel

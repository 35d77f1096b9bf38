#pragma once
// The speech detector: finds where an utterance begins, pauses and ends in
// the microphone's 20 ms blocks, always judged against the room's own recent
// noise, never against a fixed loudness. Pure computation on 16 kHz mono f32
// samples; the one tracker belongs to the voice thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace sorvel {

// One recorded utterance handed to a voice worker; the worker's reply carries
// the number back.
struct HeardClip {
  std::vector<float> samples;
  std::uint64_t number = 0;
};

enum class LevelEvent : std::uint8_t { None, Started, Paused, Resumed, Ended, Dropped };

inline constexpr std::size_t level_history_blocks = 250;
inline constexpr std::size_t pre_roll_blocks = 12;
// The block count starts at 2 with the start block, so a clip holds at most
// 748 blocks after it plus the pre-roll: 760 blocks of 320 samples.
inline constexpr std::uint32_t clip_block_limit = 750;

struct VoiceLevel {
  // The levels of the last 250 blocks, oldest first (a ring: `history_next`
  // is where the next level goes once it is full).
  std::vector<float> history;
  std::size_t history_next = 0;
  std::deque<std::vector<float>> pre_roll;
  // The utterance being recorded, or the last one recorded; readable until
  // the next start or reset.
  std::vector<float> clip;
  std::uint32_t loud_run = 0;
  std::uint32_t block_count = 0;
  std::uint32_t loud_count = 0;
  std::uint32_t quiet_run = 0;
  bool recording = false;
};

// The RMS level: an empty block has level 0.
float block_level(std::span<const float> samples);

// The value at index floor(n / 7) of the levels in ascending order (by the
// total order of f32, so a NaN sorts last); 0 for no levels.
float frame_level_floor(std::span<const float> levels);

// The levels of consecutive 320-sample frames; the last may be shorter.
std::vector<float> frame_levels(std::span<const float> samples);

// Feeds one block (any length; the microphone sends 320 samples).
LevelEvent track_voice_level(VoiceLevel& tracker, std::span<const float> block);

// Stops recording without an answer; the level history, and with it the
// noise floor, stays.
void reset_voice_level(VoiceLevel& tracker);

// At least 8 frames (160 ms) clearly above the clip's own floor.
bool has_speech(std::span<const float> samples);

// The samples from the first to the last frame above the clip's floor; all of
// them when none is.
std::span<const float> trim_silence(std::span<const float> samples);

}  // namespace sorvel

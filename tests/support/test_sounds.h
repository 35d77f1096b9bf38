#pragma once
// Sounds the voice tests feed to the detector and the voice workers, made
// here so every level is known: 16 kHz mono f32, cut into the microphone's
// 20 ms blocks where a test needs blocks. Header only, so the benchmarks can
// use the same sounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

namespace sorvel::testing {

inline constexpr std::size_t sound_rate = 16000;
inline constexpr std::size_t block_samples = 320;

inline std::size_t samples_in(double seconds) {
  return static_cast<std::size_t>(std::lround(seconds * static_cast<double>(sound_rate)));
}

// Every sample at the same magnitude, so the block's level is that value.
inline std::vector<float> constant_sound(float level, std::size_t samples = block_samples) {
  return std::vector<float>(samples, level);
}

inline std::vector<float> silence(double seconds) {
  return std::vector<float>(samples_in(seconds), 0.0f);
}

// Even noise of the given RMS level, the same for the same seed on every
// build (its own generator, not the library's distributions).
inline std::vector<float> room_noise(double seconds, std::uint32_t seed = 7, float level = 0.001f) {
  std::vector<float> out(samples_in(seconds));
  std::uint32_t state = seed * 2654435761u + 1u;
  const float scale = level * std::numbers::sqrt3_v<float>;  // uniform in [-a, a] has RMS a / sqrt 3
  for (float& v : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    v = scale * (static_cast<float>(state) / 2147483648.0f - 1.0f);
  }
  return out;
}

// Something like a voice: eight harmonics of the fundamental, falling off as
// 1 / k, under a 4 Hz syllable envelope; about 0.05 RMS over a whole second.
inline std::vector<float> voice_like(double seconds, double fundamental = 120.0, float level = 0.05f) {
  std::vector<float> out(samples_in(seconds));
  // sin^2 has RMS sqrt(3/8); the harmonics' sum has RMS sqrt(sum 1/k^2 / 2).
  double harmonics_power = 0.0;
  for (int k = 1; k <= 8; ++k) harmonics_power += 1.0 / (k * k);
  const double gain = level / (std::sqrt(harmonics_power / 2.0) * std::sqrt(3.0 / 8.0));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sound_rate;
    const double syllable = std::sin(std::numbers::pi * 4.0 * t);
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k) sum += std::sin(2.0 * std::numbers::pi * fundamental * k * t) / k;
    out[i] = static_cast<float>(gain * syllable * syllable * sum);
  }
  return out;
}

// One 20 ms click: a sharp decaying burst.
inline std::vector<float> click() {
  std::vector<float> out(block_samples);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.5 * std::exp(-static_cast<double>(i) / 40.0) * ((i % 2) ? 1.0 : -1.0));
  }
  return out;
}

// The sounds one after the other.
inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const std::vector<float>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The room's noise added to a sound, as a microphone would hear it.
inline std::vector<float> in_room(std::vector<float> sound, std::uint32_t seed = 7) {
  const std::vector<float> noise = room_noise(static_cast<double>(sound.size()) / sound_rate, seed);
  for (std::size_t i = 0; i < sound.size() && i < noise.size(); ++i) sound[i] += noise[i];
  return sound;
}

// Voice, a pause of the room's noise of the given length, voice again.
inline std::vector<float> voice_with_pause(double before, double pause, double after,
                                           double fundamental = 120.0) {
  return in_room(joined({voice_like(before, fundamental), silence(pause), voice_like(after, fundamental)}));
}

// The sound cut into 20 ms blocks; a short rest becomes a short last block.
inline std::vector<std::span<const float>> blocks_of(const std::vector<float>& sound) {
  std::vector<std::span<const float>> out;
  for (std::size_t at = 0; at < sound.size(); at += block_samples) {
    out.emplace_back(sound.data() + at, std::min(block_samples, sound.size() - at));
  }
  return out;
}

}  // namespace sorvel::testing

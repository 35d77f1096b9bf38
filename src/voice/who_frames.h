#pragma once
// The frames the who-process child and its parent exchange, in both
// directions: a u32 count, then that many f32 values, all little-endian.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvel {

inline constexpr std::size_t frame_count_bytes = 4;
// The child refuses a clip of more than 60 s at 16 kHz; the parent refuses
// an answer of more than 4096 values as a broken child.
inline constexpr std::uint32_t most_clip_values = 960'000;
inline constexpr std::uint32_t most_print_values = 4096;

std::string encode_frame(std::span<const float> values);

std::uint32_t decode_frame_count(std::span<const char, frame_count_bytes> bytes);

// The values of a frame's body; a rest of fewer than 4 bytes is ignored.
std::vector<float> decode_frame_values(std::span<const char> bytes);

}  // namespace sorvel

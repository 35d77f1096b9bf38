#include "voice/who_frames.h"

#include <bit>

namespace sorvel {

namespace {

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::uint32_t read_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

std::string encode_frame(std::span<const float> values) {
  std::string out;
  out.reserve(frame_count_bytes + values.size() * 4);
  append_u32(out, static_cast<std::uint32_t>(values.size()));
  for (float v : values) append_u32(out, std::bit_cast<std::uint32_t>(v));
  return out;
}

std::uint32_t decode_frame_count(std::span<const char, frame_count_bytes> bytes) {
  return read_u32(bytes.data());
}

std::vector<float> decode_frame_values(std::span<const char> bytes) {
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = std::bit_cast<float>(read_u32(bytes.data() + 4 * i));
  return values;
}

}  // namespace sorvel

#pragma once
// Where the face starts: the stored place when it lies on a monitor, else
// near the bottom right corner of the work area, always pulled inside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "system/platform.h"

namespace sorvel {

// Two signed 32-bit decimal integers separated by white space ("+" allowed,
// a lone sign not); none for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_place(std::string_view text);

struct FacePlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  ScreenRect work{0, 0, 1280, 720};
  float scale = 1.0f;
  bool operator==(const FacePlace&) const = default;
};

// `stored` is the setting `place` as read.
FacePlace face_start_place(const Platform& platform, const std::optional<std::string>& stored);

// round() with halves away from zero, saturated into 32 bits; NaN gives 0.
std::int32_t round_to_i32(double value);

}  // namespace sorvel

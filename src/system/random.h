#pragma once
// Secrets and tokens come from the system's random source only.
#include <array>
#include <cstdint>
#include <string>

#include "result.h"

namespace sorvel {

Result<std::array<std::uint8_t, 16>> random_16_bytes();

// 16 random bytes as 32 lowercase hexadecimal digits: every secret and token.
[[nodiscard]] Result<std::string> random_token();

}  // namespace sorvel

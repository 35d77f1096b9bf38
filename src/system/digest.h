#pragma once
// SHA-256 through the system's own cryptography, so no hash code of ours has to
// be trusted with checking downloads and ready-made guides.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace sorvel {

using Sha256 = std::array<std::uint8_t, 32>;

[[nodiscard]] Result<Sha256> sha256(std::string_view bytes);

// The digest as 64 lowercase hexadecimal digits.
[[nodiscard]] Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace sorvel

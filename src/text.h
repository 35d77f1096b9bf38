#pragma once
// Small text filters shared by several subsystems. None fails, none keeps state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sorvel {

// Each byte as two lowercase hexadecimal digits, in order.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace sorvel

#pragma once
// How long the long side of the screen pictures sent to each brain is: two
// brains read it from a setting that the picture-size test writes.
#include <cstdint>

#include "brain_choice.h"
#include "system/platform.h"

namespace sorvel {

inline constexpr std::uint32_t default_picture_side = 1024;
inline constexpr std::uint32_t smallest_picture_side = 256;
inline constexpr std::uint32_t largest_picture_side = 2576;

// Claude Code 1568; the Claude API `picture_claude`; the local model
// `picture_local`; Codex and Gemini Live 1024. A setting outside 256 to 2576,
// or not a whole number, gives 1024.
std::uint32_t picture_size_for_brain(const Platform& platform, const BrainChoice& brain);

}  // namespace sorvel

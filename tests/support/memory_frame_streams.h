#pragma once
// A voice worker's standard streams in memory: the input as given, handed out
// in pieces of at most `piece` bytes; what is written is kept, and writes
// fail once `writes_allowed` reaches 0.
#include <algorithm>
#include <cstring>
#include <string>

#include "voice/who_process.h"

namespace sorvel::testing {

struct MemoryStreams final : FrameStreams {
  std::string input;
  std::size_t at = 0;
  std::size_t piece = 3;
  std::string output;
  int writes_allowed = 1000;
  std::size_t read_some(std::span<char> into) override {
    const std::size_t n = std::min({piece, into.size(), input.size() - at});
    std::memcpy(into.data(), input.data() + at, n);
    at += n;
    return n;
  }
  Done write_all(std::string_view bytes) override {
    if (writes_allowed-- <= 0) return fail("The pipe has been ended.");
    output += bytes;
    return done();
  }
};

}  // namespace sorvel::testing

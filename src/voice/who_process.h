#pragma once
// The who-process child's side of the frames: the ready frame, then one reply
// per request, over whatever streams the platform gives it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "result.h"

namespace sorvel {

// Computes speaker embeddings from 16 kHz mono clips.
class SpeakerExtractor {
 public:
  virtual ~SpeakerExtractor() = default;
  // None when the clip gives no embedding (too short, silent, or refused).
  virtual std::vector<float> embedding_of(std::span<const float> samples) = 0;
};

// The child's standard input and output.
class FrameStreams {
 public:
  virtual ~FrameStreams() = default;
  // Bytes read (at least one), or 0 at the end of the input or on a failure.
  virtual std::size_t read_some(std::span<char> into) = 0;
  // Writes every byte and flushes them; the failure is the system's text.
  [[nodiscard]] virtual Done write_all(std::string_view bytes) = 0;
};

// Writes the ready frame, then answers requests until the input ends, a read
// fails or a request is longer than a minute; those end it cleanly. A failed
// write is the failure.
[[nodiscard]] Done serve_who_frames(FrameStreams& streams, SpeakerExtractor& extractor);

}  // namespace sorvel

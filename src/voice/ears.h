#pragma once
// What the voice thread and the speech-to-text worker say to each other: a
// clip to hear (or the order to get the hearing engine ready), the text or
// fixed sentence that comes back for each clip, and the numbers of clips whose
// text is no longer wanted.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "voice/split.h"

namespace sorvel {

// A clip to hear with the prompt that steers the hearing, or (without a clip)
// the order to start the hearing engine now.
struct EarsRequest {
  std::optional<HeardClip> clip;
  std::string prompt;
};

// Every clip gets exactly one reply: the heard text, or a fixed sentence for
// the person as the error.
struct EarsReply {
  std::uint64_t number = 0;
  Result<std::string> text;
};

// The clip numbers whose text is no longer wanted; the worker answers those
// with an empty text.
struct EarsCancelList {
  std::mutex lock;
  std::vector<std::uint64_t> numbers;
};

// Under the list's lock: whether the clip was cancelled. Cancelled numbers up
// to and including it are forgotten, since clips are heard in order.
bool take_cancelled(EarsCancelList& list, std::uint64_t number);

}  // namespace sorvel

// Feeds arbitrary bytes to the WAV reader and the answer reader of Sarvam's
// text-to-speech: each must give samples within [-1, 1] or a sentence, never
// read past what it was given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/sarvam.h"

namespace {

void check(const sorvel::Result<std::vector<float>>& samples) {
  if (!samples) {
    if (samples.error().empty()) std::abort();
    return;
  }
  for (float s : *samples)
    if (!(s >= -1.0f && s <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(sorvel::read_wav_samples(bytes));
  check(sorvel::sarvam_speech_samples(bytes));
  return 0;
}

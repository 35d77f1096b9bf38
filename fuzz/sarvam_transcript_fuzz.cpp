// Feeds arbitrary bytes to the reader of Sarvam's speech-to-text answer: it
// gives the transcript or one of its sentences, never a crash or an empty
// sentence, however deep or broken the JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/sarvam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sorvel::Result<std::string> heard =
      sorvel::sarvam_transcript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!heard && heard.error() != "Sarvam's answer was broken.") std::abort();
  return 0;
}

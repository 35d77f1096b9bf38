#pragma once
// The voice-process child: the hidden mode that turns English sentences into
// sound. It builds its word list, hands the synthesiser the model's files and
// both word lists, writes the ready frame, and then answers each request line
// ("<speaker> <speed>\t<text>\n") with one frame: a u32 little-endian byte
// count and that many bytes of 16-bit PCM samples.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "voice/who_process.h"
#include "voice/words.h"

namespace sorvel {

// What the synthesiser is made from: full paths as UTF-8 text.
struct SynthesiserFiles {
  std::string model;
  std::string voices;
  std::string tokens;
  std::string lexicon;  // the two word lists joined by a comma
  std::int32_t threads = 4;
};

class SpeechSynthesiser {
 public:
  virtual ~SpeechSynthesiser() = default;
  // The samples for the text, or none when the library gave no record.
  virtual std::optional<std::vector<float>> generate(const std::string& text, std::int32_t speaker,
                                                     float speed) = 0;
};

// Loads the speech library and creates the synthesiser; the failure is the
// sentence the child ends with.
using SynthesiserMaker = std::function<Result<std::unique_ptr<SpeechSynthesiser>>(const SynthesiserFiles&)>;

struct VoiceRequest {
  std::int32_t speaker = 0;
  float speed = 1.0f;
  std::string text;
};

// The folder joined with the file name, or "Bad voice folder name." when
// the result holds a NUL.
[[nodiscard]] Result<std::string> voice_model_path(const std::filesystem::path& voice_folder,
                                                   std::string_view file_name);

// Each sample clamped to [-1, 1], times 32767, truncated, low byte first.
std::string pcm16_bytes(std::span<const float> samples);

// One request line without its line feed; none for a line without a tab.
std::optional<VoiceRequest> parse_voice_request(std::string_view line);

// The number of threads the synthesiser may use: the processors, at most 8.
std::int32_t synthesiser_threads();

// Answers request lines until the input ends (success) or a write fails.
[[nodiscard]] Done serve_voice_requests(FrameStreams& streams, SpeechSynthesiser& synthesiser,
                                        const KnownWords& known);

// The child from start to end. Nothing reaches the output before the ready
// frame, so a failed start shows the parent only the end of the pipe.
[[nodiscard]] Done run_voice_process(const std::filesystem::path& voice_folder, const SynthesiserMaker& make,
                                     FrameStreams& streams);

}  // namespace sorvel

#pragma once
// Sarvam's speech services: speech-to-text for the cloud hearing model, and
// text-to-speech for sentences with Bengali letters, whose WAV files come in
// base64 inside JSON and are read here into 24000 Hz mono samples.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "system/platform.h"
#include "voice/models.h"
#include "voice/split.h"

namespace sorvel {

struct SarvamVoice {
  PlatformPtr platform;
  bool boy = false;
};

// The service's origin: the setting sarvam_address, else its public https
// origin. Plain http is allowed for 127.0.0.1 only.
inline constexpr char sarvam_default_address[] = "https://api.sarvam.ai";

// The samples of one sentence: empty (no failure) in private mode and
// without a Sarvam key.
[[nodiscard]] Result<std::vector<float>> sarvam_text_to_speech(const SarvamVoice& voice,
                                                               std::string_view sentence);

// The text Sarvam heard in a clip. Nothing is sent in private mode, without a
// key, or to an address that would carry the key in the clear.
[[nodiscard]] Result<std::string> sarvam_speech_to_text(const Platform& platform, const HeardClip& clip,
                                                        HearingLanguage language);

// Sarvam's speech-to-text answer body as heard text, or that it was broken.
[[nodiscard]] Result<std::string> sarvam_transcript(std::string_view body);

// The request's JSON text for one sentence.
std::string sarvam_speech_request(bool boy, std::string_view sentence);

// The samples of one answer body.
[[nodiscard]] Result<std::vector<float>> sarvam_speech_samples(std::string_view body);

// One WAV file as 24000 Hz mono samples, or that it is broken.
[[nodiscard]] Result<std::vector<float>> read_wav_samples(std::string_view bytes);

// One value per frame: the frame's first sample / 32768.
std::vector<float> to_mono_f32(std::span<const std::int16_t> samples, std::uint16_t channels);

// Output sample i read at i * ratio between its two neighbours.
std::vector<float> resample_linear(std::span<const float> samples, double ratio, std::size_t count);

}  // namespace sorvel

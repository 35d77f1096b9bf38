// The voice-process worker on Windows: the offline synthesiser through the
// speech library's C API, and the frames on the raw standard handles.
#include "voice/voice_process.h"

#include <windows.h>

#include <cstdint>
#include <system_error>

#include "system/files.h"
#include "system/windows/sherpa_library.h"
#include "system/windows/sherpa_records.h"
#include "system/windows/standard_frames.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

using CreateTts = const SherpaTts* (*)(const SherpaTtsConfig*);
using Generate = const SherpaGeneratedAudio* (*)(const SherpaTts*, const char*, std::int32_t, float);
using DestroyAudio = void (*)(const SherpaGeneratedAudio*);

class SherpaSynthesiser final : public SpeechSynthesiser {
 public:
  SherpaSynthesiser(const SherpaTts* tts, Generate generate, DestroyAudio destroy)
      : tts_(tts), generate_(generate), destroy_(destroy) {}

  std::optional<std::vector<float>> generate(const std::string& text, std::int32_t speaker,
                                             float speed) override {
    const SherpaGeneratedAudio* audio = generate_(tts_, text.c_str(), speaker, speed);
    if (!audio) return std::nullopt;
    std::vector<float> samples;
    if (audio->samples && audio->n > 0) samples.assign(audio->samples, audio->samples + audio->n);
    destroy_(audio);
    return samples;
  }

 private:
  const SherpaTts* tts_;  // never destroyed: it ends with the process
  Generate generate_;
  DestroyAudio destroy_;
};

Result<std::unique_ptr<SpeechSynthesiser>> make_synthesiser(const std::filesystem::path& folder,
                                                            const SynthesiserFiles& files) {
  auto library = load_sherpa_library(folder);
  if (!library) return fail(library.error());
  CreateTts create = nullptr;
  Generate generate = nullptr;
  DestroyAudio destroy = nullptr;
  for (Done step : {sherpa_function(*library, "SherpaOnnxCreateOfflineTts", create),
                    sherpa_function(*library, "SherpaOnnxOfflineTtsGenerate", generate),
                    sherpa_function(*library, "SherpaOnnxDestroyOfflineTtsGeneratedAudio", destroy)})
    if (!step) return fail(step.error());
  const SherpaTtsConfig config = synthesiser_config(files);
  const SherpaTts* tts = create(&config);
  if (!tts) return fail("The voice model could not be loaded.");
  return std::make_unique<SherpaSynthesiser>(tts, generate, destroy);
}

}  // namespace

SherpaTtsConfig synthesiser_config(const SynthesiserFiles& files) {
  SherpaTtsConfig config{};
  config.model.num_threads = files.threads;
  config.model.kokoro.model = files.model.c_str();
  config.model.kokoro.voices = files.voices.c_str();
  config.model.kokoro.tokens = files.tokens.c_str();
  config.model.kokoro.lexicon = files.lexicon.c_str();
  config.model.kokoro.length_scale = 1.0f;
  config.max_num_sentences = 1;
  config.silence_scale = 0.2f;
  return config;
}

Done WindowsPlatform::run_voice_worker(const std::filesystem::path& voice_folder) const {
  // The library's own libraries are found beside it only when its path is a
  // full one.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(voice_folder, ec);
  if (ec) folder = voice_folder;
  StandardFrameStreams streams;
  return run_voice_process(
      folder, [&](const SynthesiserFiles& files) { return make_synthesiser(folder, files); }, streams);
}

}  // namespace sorvel

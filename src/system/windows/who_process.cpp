// The who-process worker on Windows: the speaker model through the speech
// library's C API, and the frames on the raw standard handles.
#include "voice/who_process.h"

#include <windows.h>

#include <cstdint>
#include <system_error>

#include "system/files.h"
#include "system/windows/sherpa_library.h"
#include "system/windows/sherpa_records.h"
#include "system/windows/standard_frames.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

constexpr wchar_t speaker_model_name[] = L"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";

// The library's own objects and functions, as its C API publishes them.
struct Extractor;
struct Stream;

using CreateExtractor = const Extractor* (*)(const SherpaExtractorConfig*);
using ExtractorDim = std::int32_t (*)(const Extractor*);
using CreateStream = const Stream* (*)(const Extractor*);
using AcceptWaveform = void (*)(const Stream*, std::int32_t, const float*, std::int32_t);
using InputFinished = void (*)(const Stream*);
using DestroyStream = void (*)(const Stream*);
using IsReady = std::int32_t (*)(const Extractor*, const Stream*);
using ComputeEmbedding = const float* (*)(const Extractor*, const Stream*);
using DestroyEmbedding = void (*)(const float*);

struct SherpaCalls {
  CreateExtractor create = nullptr;
  ExtractorDim dim = nullptr;
  CreateStream create_stream = nullptr;
  AcceptWaveform accept = nullptr;
  InputFinished finished = nullptr;
  DestroyStream destroy_stream = nullptr;
  IsReady ready = nullptr;
  ComputeEmbedding compute = nullptr;
  DestroyEmbedding destroy_embedding = nullptr;
};

Result<SherpaCalls> resolve_all(HMODULE library) {
  SherpaCalls c;
  for (Done step :
       {sherpa_function(library, "SherpaOnnxCreateSpeakerEmbeddingExtractor", c.create),
        sherpa_function(library, "SherpaOnnxSpeakerEmbeddingExtractorDim", c.dim),
        sherpa_function(library, "SherpaOnnxSpeakerEmbeddingExtractorCreateStream", c.create_stream),
        sherpa_function(library, "SherpaOnnxOnlineStreamAcceptWaveform", c.accept),
        sherpa_function(library, "SherpaOnnxOnlineStreamInputFinished", c.finished),
        sherpa_function(library, "SherpaOnnxDestroyOnlineStream", c.destroy_stream),
        sherpa_function(library, "SherpaOnnxSpeakerEmbeddingExtractorIsReady", c.ready),
        sherpa_function(library, "SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding", c.compute),
        sherpa_function(library, "SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding", c.destroy_embedding)})
    if (!step) return fail(step.error());
  return c;
}

class SherpaExtractor final : public SpeakerExtractor {
 public:
  SherpaExtractor(const SherpaCalls& calls, const Extractor* extractor, std::size_t dim)
      : calls_(calls), extractor_(extractor), dim_(dim) {}

  std::vector<float> embedding_of(std::span<const float> samples) override {
    const Stream* stream = calls_.create_stream(extractor_);
    if (!stream) return {};
    calls_.accept(stream, 16000, samples.data(), static_cast<std::int32_t>(samples.size()));
    calls_.finished(stream);
    std::vector<float> out;
    if (calls_.ready(extractor_, stream)) {
      if (const float* embedding = calls_.compute(extractor_, stream)) {
        out.assign(embedding, embedding + dim_);
        calls_.destroy_embedding(embedding);
      }
    }
    calls_.destroy_stream(stream);
    return out;
  }

 private:
  SherpaCalls calls_;
  const Extractor* extractor_;  // lives until the process ends
  std::size_t dim_;
};

}  // namespace

SherpaExtractorConfig speaker_extractor_config(const std::string& model) {
  return SherpaExtractorConfig{model.c_str(), 4, 0, "cpu"};
}

Done WindowsPlatform::run_who_process(const std::filesystem::path& voice_folder) const {
  // The library's own libraries are found beside it only when its path is a
  // full one.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(voice_folder, ec);
  if (ec) folder = voice_folder;
  const std::string model = path_to_utf8(folder / speaker_model_name);
  if (model.find('\0') != std::string::npos) return fail("Bad voice folder name.");
  auto library = load_sherpa_library(folder);
  if (!library) return fail(library.error());
  auto calls = resolve_all(*library);
  if (!calls) return fail(calls.error());
  const SherpaExtractorConfig config = speaker_extractor_config(model);
  const Extractor* extractor = calls->create(&config);
  if (!extractor) return fail("The Voice ID model could not be loaded.");
  const std::int32_t dim = calls->dim(extractor);
  SherpaExtractor sherpa(*calls, extractor, dim < 0 ? 0 : static_cast<std::size_t>(dim));
  StandardFrameStreams streams;
  return serve_who_frames(streams, sherpa);
}

}  // namespace sorvel

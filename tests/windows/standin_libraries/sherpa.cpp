// A stand-in for the speech library's speaker-embedding functions, built from
// the library's published C API (names, records and calls only). The
// extractor is made only for the exact configuration Sorvel must hand over
// and a model file that exists; its embedding of a clip is four numbers: the
// clip's length, its first and last sample and 0.5. Clips of fewer than 1600
// samples give none. Built twice: SHERPA_STANDIN_LACKS_READY leaves out one
// function, as another version of the library would.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {

struct SherpaOnnxSpeakerEmbeddingExtractorConfig {
  const char* model;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
};

struct SherpaOnnxSpeakerEmbeddingExtractor {
  int dim;
};

struct SherpaOnnxOnlineStream {
  std::vector<float> samples;
  bool finished = false;
};

__declspec(dllexport) const SherpaOnnxSpeakerEmbeddingExtractor* SherpaOnnxCreateSpeakerEmbeddingExtractor(
    const SherpaOnnxSpeakerEmbeddingExtractorConfig* config) {
  if (!config || !config->model || !config->provider) return nullptr;
  if (config->num_threads != 4 || config->debug != 0 || std::strcmp(config->provider, "cpu") != 0)
    return nullptr;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, config->model, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::vector<wchar_t> path(n);
  MultiByteToWideChar(CP_UTF8, 0, config->model, -1, path.data(), n);
  if (GetFileAttributesW(path.data()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return new SherpaOnnxSpeakerEmbeddingExtractor{4};
}

__declspec(dllexport) std::int32_t
    SherpaOnnxSpeakerEmbeddingExtractorDim(const SherpaOnnxSpeakerEmbeddingExtractor* p) {
  return p->dim;
}

__declspec(dllexport) const SherpaOnnxOnlineStream* SherpaOnnxSpeakerEmbeddingExtractorCreateStream(
    const SherpaOnnxSpeakerEmbeddingExtractor*) {
  return new SherpaOnnxOnlineStream;
}

__declspec(dllexport) void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* stream,
                                                                std::int32_t sample_rate,
                                                                const float* samples, std::int32_t n) {
  if (sample_rate != 16000) return;
  auto* s = const_cast<SherpaOnnxOnlineStream*>(stream);
  s->samples.insert(s->samples.end(), samples, samples + n);
}

__declspec(dllexport) void SherpaOnnxOnlineStreamInputFinished(const SherpaOnnxOnlineStream* stream) {
  const_cast<SherpaOnnxOnlineStream*>(stream)->finished = true;
}

__declspec(dllexport) void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream) {
  delete stream;
}

#ifndef SHERPA_STANDIN_LACKS_READY
__declspec(dllexport) std::int32_t
    SherpaOnnxSpeakerEmbeddingExtractorIsReady(const SherpaOnnxSpeakerEmbeddingExtractor*,
                                               const SherpaOnnxOnlineStream* stream) {
  return stream->finished && stream->samples.size() >= 1600 ? 1 : 0;
}
#endif

__declspec(dllexport) const
    float* SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(const SherpaOnnxSpeakerEmbeddingExtractor*,
                                                               const SherpaOnnxOnlineStream* stream) {
  if (stream->samples.empty()) return nullptr;
  return new float[4]{static_cast<float>(stream->samples.size()), stream->samples.front(),
                      stream->samples.back(), 0.5f};
}

__declspec(dllexport) void SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(const float* v) {
  delete[] v;
}

}  // extern "C"

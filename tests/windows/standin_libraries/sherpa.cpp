// A stand-in for the speech library's speaker-embedding functions, built from
// the library's published C API (names, records and calls only). The
// extractor is made only for the exact configuration Sorvel must hand over
// and a model file that exists. What the model file holds picks the
// embedding:
// - "pitch": a voice print that follows the clip's pitch, a bump at its
//   fundamental on a scale of semitones, so clips of one voice match and a
//   voice an octave away does not;
// - anything else: four numbers that show what arrived, the clip's length,
//   its first and last sample and 0.5.
// Clips of fewer than 1600 samples give none. Built three times:
// SHERPA_STANDIN_LACKS_READY leaves out one function of each kind, as
// another version of the library would, and one build is tied to the Visual
// C++ runtime as the library's own release is (visual_cpp_runtime/).
//
// The synthesiser records the configuration it was made with in
// tts-config.txt of the model's folder, and every text it gets in
// tts-texts.txt; each text byte gives ten samples of a ramp. A model.onnx
// that holds "refuse" makes no synthesiser. Marker words steer a text: one
// holding "answernull" gives no record, "answerlong" more than two minutes
// of samples, "answerhang" never returns, and "answerexit" ends the process
// the first time it is seen (a file in the folder remembers it).
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../../../src/system/windows/sherpa_tts.h"

namespace {

// The print's scale: semitones from 55 Hz, four octaves.
constexpr int pitch_bins = 48;
constexpr double lowest_bin_hz = 55.0;
constexpr double bump_width_bins = 1.5;

// The power of one frequency over the whole clip (Goertzel's recurrence).
double power_at(const std::vector<float>& samples, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 16000.0);
  double before = 0.0, last = 0.0;
  for (float x : samples) {
    const double now = x + coefficient * last - before;
    before = last;
    last = now;
  }
  return last * last + before * before - coefficient * last * before;
}

// The strongest frequency between 60 and 500 Hz, in steps of 1 Hz: a voice's
// fundamental, which outweighs each of its harmonics.
double fundamental_of(const std::vector<float>& samples) {
  double best_hz = 60.0, best = -1.0;
  for (double hz = 60.0; hz <= 500.0; hz += 1.0) {
    const double p = power_at(samples, hz);
    if (p > best) {
      best = p;
      best_hz = hz;
    }
  }
  return best_hz;
}

float* pitch_print(const std::vector<float>& samples) {
  const double centre = 12.0 * std::log2(fundamental_of(samples) / lowest_bin_hz);
  auto* out = new float[pitch_bins];
  for (int b = 0; b < pitch_bins; ++b) {
    const double d = (b - centre) / bump_width_bins;
    out[b] = static_cast<float>(std::exp(-0.5 * d * d));
  }
  return out;
}

}  // namespace

extern "C" {

struct SherpaOnnxSpeakerEmbeddingExtractor {
  int dim;
  bool pitch;
};

struct SherpaOnnxOnlineStream {
  std::vector<float> samples;
  bool finished = false;
};

__declspec(dllexport) const SherpaOnnxSpeakerEmbeddingExtractor* SherpaOnnxCreateSpeakerEmbeddingExtractor(
    const SherpaExtractorConfig* config) {
  if (!config || !config->model || !config->provider) return nullptr;
  if (config->num_threads != 4 || config->debug != 0 || std::strcmp(config->provider, "cpu") != 0)
    return nullptr;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, config->model, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::vector<wchar_t> path(n);
  MultiByteToWideChar(CP_UTF8, 0, config->model, -1, path.data(), n);
  HANDLE file = CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  char head[16] = {};
  DWORD got = 0;
  const bool read = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  if (!read) return nullptr;
  const bool pitch = std::string(head, got) == "pitch";
  return new SherpaOnnxSpeakerEmbeddingExtractor{pitch ? pitch_bins : 4, pitch};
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
    float* SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(const SherpaOnnxSpeakerEmbeddingExtractor* p,
                                                               const SherpaOnnxOnlineStream* stream) {
  if (stream->samples.empty()) return nullptr;
  if (p->pitch) return pitch_print(stream->samples);
  return new float[4]{static_cast<float>(stream->samples.size()), stream->samples.front(),
                      stream->samples.back(), 0.5f};
}

__declspec(dllexport) void SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(const float* v) {
  delete[] v;
}

struct SherpaTts {
  std::wstring folder;
};

namespace {

std::wstring wide(const char* text) {
  if (!text) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

void append_file(const std::wstring& path, const std::string& text) {
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string file_text(const std::wstring& path) {
  std::string out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return out;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  std::fclose(f);
  return out;
}

std::string text_or_null(const char* text) {
  return text ? std::string(text) : std::string("(null)");
}

// Whether every byte of the record outside the members Sorvel sets is zero.
bool rest_is_zero(const SherpaTtsConfig& given) {
  SherpaTtsConfig copy;
  std::memcpy(&copy, &given, sizeof copy);
  copy.model.num_threads = 0;
  copy.model.kokoro.model = nullptr;
  copy.model.kokoro.voices = nullptr;
  copy.model.kokoro.tokens = nullptr;
  copy.model.kokoro.lexicon = nullptr;
  copy.model.kokoro.length_scale = 0;
  copy.max_num_sentences = 0;
  copy.silence_scale = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
  for (std::size_t i = 0; i < sizeof copy; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

__declspec(dllexport) const SherpaTts* SherpaOnnxCreateOfflineTts(const SherpaTtsConfig* config) {
  if (!config || !config->model.kokoro.model) return nullptr;
  const std::wstring model = wide(config->model.kokoro.model);
  const std::size_t slash = model.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : model.substr(0, slash);
  const auto& k = config->model.kokoro;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "threads %d\nlength scale %g\nsentences %d\nsilence scale %g\n",
                static_cast<int>(config->model.num_threads), static_cast<double>(k.length_scale),
                static_cast<int>(config->max_num_sentences), static_cast<double>(config->silence_scale));
  std::string record = "model " + text_or_null(k.model) + "\nvoices " + text_or_null(k.voices) + "\ntokens " +
                       text_or_null(k.tokens) + "\nlexicon " + text_or_null(k.lexicon) + "\n" + numbers +
                       "rest zero " + (rest_is_zero(*config) ? "yes" : "no") + "\n";
  append_file(folder + L"\\tts-config.txt", record);
  if (file_text(model).starts_with("refuse")) return nullptr;
  return new SherpaTts{folder};
}

#ifndef SHERPA_STANDIN_LACKS_READY
__declspec(dllexport) const SherpaGeneratedAudio* SherpaOnnxOfflineTtsGenerate(const SherpaTts* tts,
                                                                               const char* text,
                                                                               std::int32_t sid,
                                                                               float speed) {
  const std::string said = text ? text : "";
  char head[64];
  std::snprintf(head, sizeof head, "%d %g\t", static_cast<int>(sid), static_cast<double>(speed));
  append_file(tts->folder + L"\\tts-texts.txt", head + said + "\n");
  if (said.find("answernull") != std::string::npos) return nullptr;
  if (said.find("answerhang") != std::string::npos) Sleep(INFINITE);
  if (said.find("answerexit") != std::string::npos) {
    const std::wstring marker = tts->folder + L"\\exited-once.txt";
    if (GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
      append_file(marker, "yes\n");
      ExitProcess(3);
    }
  }
  const std::size_t n = said.find("answerlong") != std::string::npos ? 2880001 : said.size() * 10;
  auto* samples = new float[n > 0 ? n : 1];
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
  return new SherpaGeneratedAudio{samples, static_cast<std::int32_t>(n), 24000};
}
#endif

__declspec(dllexport) void SherpaOnnxDestroyOfflineTtsGeneratedAudio(const SherpaGeneratedAudio* audio) {
  if (!audio) return;
  delete[] audio->samples;
  delete audio;
}

}  // extern "C"

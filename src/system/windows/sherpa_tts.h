#pragma once
// The speech library's offline synthesiser records, as its C API publishes
// them for version 2.0.4: declared here member by member, in their order.
// The stand-in library of the tests is built from these same declarations.
#include <cstdint>

extern "C" {

struct SherpaTtsVitsConfig {
  const char* model;
  const char* lexicon;
  const char* tokens;
  const char* data_dir;
  float noise_scale;
  float noise_scale_w;
  float length_scale;
  const char* dict_dir;
};

struct SherpaTtsMatchaConfig {
  const char* acoustic_model;
  const char* vocoder;
  const char* lexicon;
  const char* tokens;
  const char* data_dir;
  float noise_scale;
  float length_scale;
  const char* dict_dir;
};

struct SherpaTtsKokoroConfig {
  const char* model;
  const char* voices;
  const char* tokens;
  const char* data_dir;
  float length_scale;
  const char* dict_dir;
  const char* lexicon;
  const char* lang;
};

struct SherpaTtsKittenConfig {
  const char* model;
  const char* voices;
  const char* tokens;
  const char* data_dir;
  float length_scale;
};

struct SherpaTtsZipvoiceConfig {
  const char* tokens;
  const char* encoder;
  const char* decoder;
  const char* vocoder;
  const char* data_dir;
  const char* lexicon;
  float feat_scale;
  float t_shift;
  float target_rms;
  float guidance_scale;
};

struct SherpaTtsModelConfig {
  SherpaTtsVitsConfig vits;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  SherpaTtsMatchaConfig matcha;
  SherpaTtsKokoroConfig kokoro;
  SherpaTtsKittenConfig kitten;
  SherpaTtsZipvoiceConfig zipvoice;
};

struct SherpaTtsConfig {
  SherpaTtsModelConfig model;
  const char* rule_fsts;
  std::int32_t max_num_sentences;
  const char* rule_fars;
  float silence_scale;
};

struct SherpaGeneratedAudio {
  const float* samples;
  std::int32_t n;
  std::int32_t sample_rate;
};

struct SherpaTts;

}  // extern "C"

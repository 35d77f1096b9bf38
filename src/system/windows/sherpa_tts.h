#pragma once
// The speech library's records, as its C API reads them in version 2.0.3:
// the offline synthesiser's and the speaker-embedding extractor's, declared
// here member by member, in their order. The
// library prints what it read when `debug` is 1, which is how these were
// checked against it; a member missing here shifts every later one, and the
// library then takes a number for a file name. The stand-in library of the
// tests is built from these same declarations.
#include <cstddef>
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
  const char* lexicon;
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

struct SherpaTtsPocketConfig {
  const char* lm_flow;
  const char* lm_main;
  const char* encoder;
  const char* decoder;
  const char* text_conditioner;
  const char* vocab_json;
  const char* token_scores_json;
  std::int32_t voice_embedding_cache_capacity;
};

struct SherpaTtsSupertonicConfig {
  const char* duration_predictor;
  const char* text_encoder;
  const char* vector_estimator;
  const char* vocoder;
  const char* tts_json;
  const char* unicode_indexer;
  const char* voice_style;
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
  SherpaTtsPocketConfig pocket;
  SherpaTtsSupertonicConfig supertonic;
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

struct SherpaExtractorConfig {
  const char* model;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
};

}  // extern "C"

// Where the library looks for each member on 64-bit Windows.
static_assert(offsetof(SherpaTtsConfig, model.vits) == 0);
static_assert(offsetof(SherpaTtsConfig, model.vits.noise_scale) == 32);
static_assert(offsetof(SherpaTtsConfig, model.vits.dict_dir) == 48);
static_assert(offsetof(SherpaTtsConfig, model.num_threads) == 56);
static_assert(offsetof(SherpaTtsConfig, model.debug) == 60);
static_assert(offsetof(SherpaTtsConfig, model.provider) == 64);
static_assert(offsetof(SherpaTtsConfig, model.matcha) == 72);
static_assert(offsetof(SherpaTtsConfig, model.matcha.noise_scale) == 112);
static_assert(offsetof(SherpaTtsConfig, model.matcha.dict_dir) == 120);
static_assert(offsetof(SherpaTtsConfig, model.kokoro) == 128);
static_assert(offsetof(SherpaTtsConfig, model.kokoro.length_scale) == 160);
static_assert(offsetof(SherpaTtsConfig, model.kokoro.dict_dir) == 168);
static_assert(offsetof(SherpaTtsConfig, model.kokoro.lexicon) == 176);
static_assert(offsetof(SherpaTtsConfig, model.kokoro.lang) == 184);
static_assert(offsetof(SherpaTtsConfig, model.kitten) == 192);
static_assert(offsetof(SherpaTtsConfig, model.kitten.length_scale) == 224);
static_assert(offsetof(SherpaTtsConfig, model.kitten.lexicon) == 232);
static_assert(offsetof(SherpaTtsConfig, model.zipvoice) == 240);
static_assert(offsetof(SherpaTtsConfig, model.zipvoice.feat_scale) == 288);
static_assert(offsetof(SherpaTtsConfig, model.zipvoice.guidance_scale) == 300);
static_assert(offsetof(SherpaTtsConfig, model.pocket) == 304);
static_assert(offsetof(SherpaTtsConfig, model.pocket.token_scores_json) == 352);
static_assert(offsetof(SherpaTtsConfig, model.pocket.voice_embedding_cache_capacity) == 360);
static_assert(offsetof(SherpaTtsConfig, model.supertonic) == 368);
static_assert(offsetof(SherpaTtsConfig, model.supertonic.voice_style) == 416);
static_assert(offsetof(SherpaTtsConfig, rule_fsts) == 424);
static_assert(offsetof(SherpaTtsConfig, max_num_sentences) == 432);
static_assert(offsetof(SherpaTtsConfig, rule_fars) == 440);
static_assert(offsetof(SherpaTtsConfig, silence_scale) == 448);
static_assert(sizeof(SherpaTtsConfig) == 456);
static_assert(offsetof(SherpaGeneratedAudio, n) == 8);
static_assert(offsetof(SherpaGeneratedAudio, sample_rate) == 12);
static_assert(sizeof(SherpaGeneratedAudio) == 16);
static_assert(offsetof(SherpaExtractorConfig, debug) == 12);
static_assert(sizeof(SherpaExtractorConfig) == 24);

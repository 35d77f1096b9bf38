// Hands the real speech library the records Sorvel fills in, with the
// library's own print of what it read switched on, so that a test can read
// the print back member by member. Each run ends where Sorvel's worker would
// when the model is not one: with the sentence on standard error and exit 1.
//
//   speech_probe voice FOLDER [shortened]  the synthesiser's record, made as
//                                          the voice-process child makes it
//   speech_probe marked FOLDER [shortened] every member of the declared
//                                          synthesiser record set to a mark
//   speech_probe who FOLDER                the speaker model's record
//
// "shortened" hands over the record with the kitten lexicon left out, as a
// declaration one member short would: every later member one place early.
#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "system/files.h"
#include "system/windows/sherpa_library.h"
#include "system/windows/sherpa_records.h"
#include "system/windows/standard_frames.h"
#include "system/windows/wide.h"
#include "voice/voice_process.h"

namespace sorvel {
namespace {

using CreateTts = const SherpaTts* (*)(const void*);
using CreateExtractor = const void* (*)(const SherpaExtractorConfig*);

using RecordBytes = std::array<unsigned char, sizeof(SherpaTtsConfig)>;

RecordBytes as_handed(const SherpaTtsConfig& config, bool shortened) {
  RecordBytes out{};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&config);
  if (!shortened) {
    std::memcpy(out.data(), bytes, sizeof config);
    return out;
  }
  const std::size_t cut = offsetof(SherpaTtsConfig, model.kitten.lexicon);
  const std::size_t gone = sizeof(config.model.kitten.lexicon);
  std::memcpy(out.data(), bytes, cut);
  std::memcpy(out.data() + cut, bytes + cut + gone, sizeof config - cut - gone);
  return out;
}

Done create_synthesiser(const std::filesystem::path& folder, SherpaTtsConfig config, bool shortened) {
  SORVEL_TRY(library, load_sherpa_library(folder));
  CreateTts create = nullptr;
  if (Done found = sherpa_function(library, "SherpaOnnxCreateOfflineTts", create); !found) return found;
  config.model.debug = 1;
  const RecordBytes record = as_handed(config, shortened);
  if (!create(record.data())) return fail("The voice model could not be loaded.");
  return done();
}

// Each text member holds its own name, each number its own value.
SherpaTtsConfig marked_config() {
  SherpaTtsConfig c{};
  auto& m = c.model;
  m.vits = {"vits.model", "vits.lexicon", "vits.tokens", "vits.data_dir",
            1.25f,        1.5f,           1.75f,         "vits.dict_dir"};
  m.num_threads = 3;
  m.provider = "provider";
  m.matcha = {"matcha.acoustic_model",
              "matcha.vocoder",
              "matcha.lexicon",
              "matcha.tokens",
              "matcha.data_dir",
              2.25f,
              2.5f,
              "matcha.dict_dir"};
  m.kokoro = {"kokoro.model", "kokoro.voices",   "kokoro.tokens",  "kokoro.data_dir",
              3.25f,          "kokoro.dict_dir", "kokoro.lexicon", "kokoro.lang"};
  m.kitten = {"kitten.model", "kitten.voices", "kitten.tokens", "kitten.data_dir", 4.25f, "kitten.lexicon"};
  m.zipvoice = {"zipvoice.tokens",
                "zipvoice.encoder",
                "zipvoice.decoder",
                "zipvoice.vocoder",
                "zipvoice.data_dir",
                "zipvoice.lexicon",
                5.25f,
                5.5f,
                5.75f,
                6.25f};
  m.pocket = {"pocket.lm_flow",          "pocket.lm_main",    "pocket.encoder",           "pocket.decoder",
              "pocket.text_conditioner", "pocket.vocab_json", "pocket.token_scores_json", 77};
  m.supertonic = {"supertonic.duration_predictor", "supertonic.text_encoder",
                  "supertonic.vector_estimator",   "supertonic.vocoder",
                  "supertonic.tts_json",           "supertonic.unicode_indexer",
                  "supertonic.voice_style"};
  c.rule_fsts = "rule_fsts";
  c.max_num_sentences = 9;
  c.rule_fars = "rule_fars";
  c.silence_scale = 0.375f;
  return c;
}

Done run(const std::string& mode, const std::filesystem::path& folder, bool shortened) {
  if (mode == "voice") {
    StandardFrameStreams streams;
    return run_voice_process(
        folder,
        [&](const SynthesiserFiles& files) -> Result<std::unique_ptr<SpeechSynthesiser>> {
          // The probe only shows the record; it never speaks.
          const Done made = create_synthesiser(folder, synthesiser_config(files), shortened);
          return fail(made ? "The probe made a synthesiser and stops there." : made.error());
        },
        streams);
  }
  if (mode == "marked") return create_synthesiser(folder, marked_config(), shortened);
  if (mode == "who") {
    SORVEL_TRY(library, load_sherpa_library(folder));
    CreateExtractor create = nullptr;
    if (Done found = sherpa_function(library, "SherpaOnnxCreateSpeakerEmbeddingExtractor", create); !found)
      return found;
    const std::string model =
        path_to_utf8(folder / L"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx");
    SherpaExtractorConfig config = speaker_extractor_config(model);
    config.debug = 1;
    if (!create(&config)) return fail("The Voice ID model could not be loaded.");
    return done();
  }
  return fail("Use: speech_probe voice|marked|who FOLDER [shortened]");
}

}  // namespace
}  // namespace sorvel

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode(argc > 1 ? argv[1] : L"");
  const bool shortened = argc > 3 && std::wstring(argv[3]) == L"shortened";
  const sorvel::Done outcome =
      argc < 3 ? sorvel::fail("Use: speech_probe voice|marked|who FOLDER [shortened]")
               : sorvel::run(sorvel::from_wide(mode), std::filesystem::path(argv[2]), shortened);
  if (outcome) return 0;
  // Straight to the handle, as sorvel.exe writes its sentences: no carriage
  // return is added.
  const std::string line = outcome.error() + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return 1;
}

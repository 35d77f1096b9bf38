// The voice workers over the speech library as a PC holds it: the library's
// own 2.0.3 build (fetched by scripts/setup) loads, gives every function
// Sorvel calls and reads Sorvel's records member by member, which its own
// print of them shows; and a library that needs the Visual C++ runtime where
// the runtime is missing is told apart from a broken one.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/windows/wide.h"
#include "windows/brain_peers.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t speaker_model[] = L"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
constexpr char runtime_missing[] =
    "The voice needs the Microsoft Visual C++ runtime. Install it, then try again.";

// A voice folder with the library's three files from `library_folder` (or
// one stand-in as the library) and model files that are not models.
struct VoiceFolder {
  TempFolder folder{"speech-library"};
  void real_library(const fs::path& library_folder) {
    for (const wchar_t* name :
         {L"sherpa-onnx-c-api.dll", L"onnxruntime.dll", L"onnxruntime_providers_shared.dll"})
      fs::copy_file(library_folder / name, path() / name);
  }
  void stand_in(const wchar_t* library) {
    fs::copy_file(beside_this_program(library), path() / L"sherpa-onnx-c-api.dll");
  }
  void models() {
    for (const auto& [name, text] :
         std::vector<std::pair<const wchar_t*, const char*>>{{L"model.onnx", "model"},
                                                             {L"voices.bin", "voices"},
                                                             {L"tokens.txt", "tokens"},
                                                             {L"lexicon-us-en.txt", "hello h ə l ˈ O\n"},
                                                             {speaker_model, "model"}})
      EXPECT_TRUE(write_file_flushed(path() / name, text));
  }
  const fs::path& path() const { return folder.path(); }
  std::string utf8(const wchar_t* name) const { return path_to_utf8(path() / name); }
};

std::optional<fs::path> real_library_folder(std::string& skip) {
  FetchedPeer peer = fetched_peer("speech-library", SORVEL_PEER_SPEECH_LIBRARY, L"sherpa-onnx-c-api.dll");
  if (!peer.skip.empty()) {
    skip = peer.skip;
    return std::nullopt;
  }
  for (const wchar_t* name : {L"onnxruntime.dll", L"onnxruntime_providers_shared.dll"}) {
    std::error_code ec;
    if (!fs::is_regular_file(peer.folder / name, ec)) {
      skip = std::string(SORVEL_PEER_SPEECH_LIBRARY) + " is not run: its pack gave no " + path_to_utf8(name);
      return std::nullopt;
    }
  }
  return peer.folder;
}

ProgramRun run_worker(const wchar_t* mode, const VoiceFolder& voice,
                      const std::map<std::string, std::optional<std::string>>& env = {}) {
  return run_program(beside_this_program(L"sorvel.exe"),
                     std::wstring(mode) + L" \"" + voice.path().wstring() + L"\"", env, 120000);
}

ProgramRun run_probe(const wchar_t* mode, const VoiceFolder& voice, bool shortened = false) {
  return run_program(
      beside_this_program(L"speech_probe.exe"),
      std::wstring(mode) + L" \"" + voice.path().wstring() + L"\"" + (shortened ? L" shortened" : L""), {},
      120000);
}

// A record as the library prints it, `Name(key=value, key=Inner(...))`,
// member by member: "outer.inner.key" to the value as printed, texts with
// their quotation marks.
using PrintedRecord = std::map<std::string, std::string>;

bool read_members(std::string_view text, std::size_t& at, const std::string& prefix, PrintedRecord& out) {
  for (;;) {
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) return false;
    const std::string key = prefix + std::string(text.substr(at, equals - at));
    at = equals + 1;
    if (at < text.size() && text[at] == '"') {
      // A text runs to the quotation mark that ends the member.
      std::size_t end = at + 1;
      for (;; ++end) {
        end = text.find('"', end);
        if (end == std::string_view::npos) return false;
        if (end + 1 >= text.size() || text[end + 1] == ',' || text[end + 1] == ')') break;
      }
      out[key] = std::string(text.substr(at, end + 1 - at));
      at = end + 1;
    } else {
      const std::size_t stop = text.find_first_of("(,)", at);
      if (stop == std::string_view::npos) return false;
      if (text[stop] == '(') {
        at = stop + 1;
        if (!read_members(text, at, key + ".", out)) return false;
      } else {
        out[key] = std::string(text.substr(at, stop - at));
        at = stop;
      }
    }
    if (at >= text.size()) return false;
    if (text[at] == ')') {
      ++at;
      return true;
    }
    if (text.substr(at, 2) != ", ") return false;
    at += 2;
  }
}

std::optional<PrintedRecord> printed_record(std::string_view output, std::string_view name) {
  const std::string opening = " " + std::string(name) + "(";
  const std::size_t start = output.find(opening);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t at = start + opening.size();
  PrintedRecord record;
  if (!read_members(output, at, "", record)) return std::nullopt;
  return record;
}

// What differs between the print and what was handed over: every member of
// `wanted` must be printed with its value; any other text printed must be
// empty when `others_empty`, else no other member may be printed.
std::vector<std::string> differences(const ProgramRun& run, std::string_view name,
                                     const PrintedRecord& wanted, bool others_empty) {
  const std::optional<PrintedRecord> printed = printed_record(run.err, name);
  if (!printed) return {"no record printed (exit code " + std::to_string(run.exit_code) + ")"};
  std::vector<std::string> out;
  for (const auto& [key, value] : wanted) {
    const auto found = printed->find(key);
    if (found == printed->end())
      out.push_back(key + " not printed");
    else if (found->second != value)
      out.push_back(key + " is " + found->second + ", not " + value);
  }
  for (const auto& [key, value] : *printed) {
    if (wanted.contains(key)) continue;
    if (!others_empty)
      out.push_back(key + " is printed but was not handed over");
    else if (value.starts_with('"') && value != "\"\"")
      out.push_back(key + " should be empty but is " + value);
  }
  return out;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// As the child counts them: the processors, at most 8, and 4 when the
// system cannot tell.
std::string threads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::to_string(processors == 0 ? 4u : std::min(processors, 8u));
}

class RealSpeechLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string skip;
    const std::optional<fs::path> library = real_library_folder(skip);
    if (!library) GTEST_SKIP() << skip;
    voice.real_library(*library);
    voice.models();
  }
  VoiceFolder voice;
};

// Reaching the model means the library loaded and every function the worker
// looks up was there; the model is refused with the worker's own sentence.
TEST_F(RealSpeechLibrary, BothWorkersLoadItAndRefuseAModelThatIsNotOne) {
  const struct {
    const wchar_t* mode;
    const char* sentence;
  } cases[] = {
      {L"voice-process", "The voice model could not be loaded.\n"},
      {L"who-process", "The Voice ID model could not be loaded.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const ProgramRun run = run_worker(c.mode, voice);
    EXPECT_EQ(run.exit_code, 1u) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.sentence)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The synthesiser's record as the voice-process child fills it, and the same
// record one member short, which the library must be seen to misread.
TEST_F(RealSpeechLibrary, ItReadsTheSynthesiserRecordAsSorvelFillsIt) {
  const PrintedRecord wanted{
      {"model.kokoro.model", quoted(voice.utf8(L"model.onnx"))},
      {"model.kokoro.voices", quoted(voice.utf8(L"voices.bin"))},
      {"model.kokoro.tokens", quoted(voice.utf8(L"tokens.txt"))},
      {"model.kokoro.lexicon",
       quoted(voice.utf8(L"lexicon-us-en.txt") + "," + voice.utf8(L"sorvel-words.txt"))},
      {"model.kokoro.length_scale", "1"},
      {"model.num_threads", threads()},
      {"model.debug", "True"},
      {"model.provider", quoted("cpu")},  // the library's own for none
      {"max_num_sentences", "1"},
      {"silence_scale", "0.2"},
  };
  const ProgramRun declared = run_probe(L"voice", voice);
  EXPECT_EQ(differences(declared, "OfflineTtsConfig", wanted, true), std::vector<std::string>{})
      << declared.err;
  EXPECT_TRUE(declared.err.ends_with("The voice model could not be loaded.\n")) << declared.err;
  const ProgramRun shortened = run_probe(L"voice", voice, true);
  EXPECT_NE(differences(shortened, "OfflineTtsConfig", wanted, true), std::vector<std::string>{})
      << shortened.err;
}

// Every member of the declared records holds a mark of its own, so a member
// out of place shows as another one's mark.
TEST_F(RealSpeechLibrary, ItReadsEveryDeclaredMemberInItsPlace) {
  PrintedRecord wanted{
      {"model.vits.noise_scale", "1.25"},
      {"model.vits.noise_scale_w", "1.5"},
      {"model.vits.length_scale", "1.75"},
      {"model.num_threads", "3"},
      {"model.debug", "True"},
      {"model.matcha.noise_scale", "2.25"},
      {"model.matcha.length_scale", "2.5"},
      {"model.kokoro.length_scale", "3.25"},
      {"model.kitten.length_scale", "4.25"},
      {"model.zipvoice.feat_scale", "5.25"},
      {"model.zipvoice.t_shift", "5.5"},
      {"model.zipvoice.target_rms", "5.75"},
      {"model.zipvoice.guidance_scale", "6.25"},
      {"model.pocket.voice_embedding_cache_capacity", "77"},
      {"max_num_sentences", "9"},
      {"silence_scale", "0.375"},
  };
  // The texts the library prints, each marked with its own name.
  for (const char* text : {"vits.model",
                           "vits.lexicon",
                           "vits.tokens",
                           "provider",
                           "matcha.acoustic_model",
                           "matcha.vocoder",
                           "matcha.lexicon",
                           "matcha.tokens",
                           "matcha.data_dir",
                           "kokoro.model",
                           "kokoro.voices",
                           "kokoro.tokens",
                           "kokoro.lexicon",
                           "kokoro.data_dir",
                           "kokoro.lang",
                           "kitten.model",
                           "kitten.voices",
                           "kitten.tokens",
                           "kitten.lexicon",
                           "kitten.data_dir",
                           "zipvoice.tokens",
                           "zipvoice.encoder",
                           "zipvoice.decoder",
                           "zipvoice.vocoder",
                           "zipvoice.data_dir",
                           "zipvoice.lexicon",
                           "pocket.lm_flow",
                           "pocket.lm_main",
                           "pocket.encoder",
                           "pocket.decoder",
                           "pocket.text_conditioner",
                           "pocket.vocab_json",
                           "pocket.token_scores_json",
                           "supertonic.duration_predictor",
                           "supertonic.text_encoder",
                           "supertonic.vector_estimator",
                           "supertonic.vocoder",
                           "supertonic.tts_json",
                           "supertonic.unicode_indexer",
                           "supertonic.voice_style"})
    wanted["model." + std::string(text)] = quoted(text);
  wanted["rule_fsts"] = quoted("rule_fsts");
  wanted["rule_fars"] = quoted("rule_fars");
  const ProgramRun declared = run_probe(L"marked", voice);
  EXPECT_EQ(differences(declared, "OfflineTtsConfig", wanted, false), std::vector<std::string>{})
      << declared.err;
  const ProgramRun shortened = run_probe(L"marked", voice, true);
  EXPECT_NE(differences(shortened, "OfflineTtsConfig", wanted, false), std::vector<std::string>{})
      << shortened.err;
}

TEST_F(RealSpeechLibrary, ItReadsTheSpeakerModelRecordAsSorvelFillsIt) {
  const ProgramRun run = run_probe(L"who", voice);
  EXPECT_EQ(differences(run, "SpeakerEmbeddingExtractorConfig",
                        {{"model", quoted(voice.utf8(speaker_model))},
                         {"num_threads", "4"},
                         {"debug", "True"},
                         {"provider", quoted("cpu")}},
                        false),
            std::vector<std::string>{})
      << run.err;
  EXPECT_TRUE(run.err.ends_with("The Voice ID model could not be loaded.\n")) << run.err;
}

// A copy of sorvel.exe under a name of its own, for which Wine's copy of
// one runtime library is switched off, as a PC without the runtime lacks it.
class SorvelWithout {
 public:
  explicit SorvelWithout(const std::string& library)
      : name_(L"sorvel-without-" + to_wide(library) + L".exe"),
        key_(L"Software\\Wine\\AppDefaults\\" + name_ + L"\\DllOverrides") {
    fs::copy_file(beside_this_program(L"sorvel.exe"), folder_.path() / name_);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const wchar_t off[] = L"";
    EXPECT_EQ(RegSetValueExW(key, to_wide(library).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(off),
                             sizeof off),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ~SorvelWithout() { RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + name_).c_str()); }
  fs::path program() const { return folder_.path() / name_; }

 private:
  TempFolder folder_{"sorvel-without"};
  std::wstring name_;
  std::wstring key_;
};

// A library that needs the Visual C++ runtime where the runtime is missing:
// the worker and the doctor name the runtime; a library that is only broken,
// or one that does not need the runtime, is not taken for one that lacks it.
TEST(SpeechLibraryRuntime, AMissingRuntimeIsNamed) {
  const std::string installed = "[fine ] Whisper and Kokoro: Installed.\n";
  const std::string lacking = std::string("[check] Whisper and Kokoro: ") + runtime_missing + "\n";
  const std::string lacking_worker = std::string(runtime_missing) + "\n";
  const struct {
    const char* what;
    const wchar_t* library;  // none: a file that is no library
    const char* switched_off;
    std::string worker;  // the voice-process child's standard error
    std::string doctor;
  } cases[] = {
      {"runtime there", L"standin_sherpa_msvc.dll", nullptr, "", installed},
      {"no vcruntime140", L"standin_sherpa_msvc.dll", "vcruntime140", lacking_worker, lacking},
      {"no msvcp140", L"standin_sherpa_msvc.dll", "msvcp140", lacking_worker, lacking},
      {"a library that does not need it", L"standin_sherpa.dll", "vcruntime140", "", installed},
      {"not a library", nullptr, "vcruntime140", "Cannot load sherpa-onnx-c-api.dll.\n", installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder roaming("runtime-roaming");
    TempFolder local("runtime-local");
    const fs::path folder = local.path() / L"Sorvel" / L"voice";
    const fs::path whisper = local.path() / L"Sorvel" / L"whisper";
    fs::create_directories(folder);
    fs::create_directories(whisper);
    if (c.library)
      fs::copy_file(beside_this_program(c.library), folder / L"sherpa-onnx-c-api.dll");
    else
      ASSERT_TRUE(write_file_flushed(folder / L"sherpa-onnx-c-api.dll", "MZ but nothing more"));
    for (const auto& [file, text] :
         std::vector<std::pair<fs::path, const char*>>{{folder / L"model.onnx", "model"},
                                                       {folder / L"voices.bin", "voices"},
                                                       {folder / L"tokens.txt", "tokens"},
                                                       {folder / L"lexicon-us-en.txt", "hello h ə l ˈ O\n"},
                                                       {whisper / L"whisper-server.exe", "not run"},
                                                       {whisper / L"ggml-base.en.bin", "not heard"}})
      ASSERT_TRUE(write_file_flushed(file, text));
    std::optional<SorvelWithout> without;
    if (c.switched_off) without.emplace(c.switched_off);
    const fs::path program = without ? without->program() : beside_this_program(L"sorvel.exe");
    const std::map<std::string, std::optional<std::string>> env{{"APPDATA", path_to_utf8(roaming.path())},
                                                                {"LOCALAPPDATA", path_to_utf8(local.path())}};

    const ProgramRun worker =
        run_program(program, L"voice-process \"" + folder.wstring() + L"\"", env, 60000);
    EXPECT_EQ(worker.err, c.worker);
    EXPECT_EQ(worker.exit_code, c.worker.empty() ? 0u : 1u);
    const ProgramRun doctor = run_program(program, L"doctor", env, 60000);
    EXPECT_NE(doctor.out.find(c.doctor), std::string::npos) << doctor.out;
  }
}

}  // namespace
}  // namespace sorvel::testing

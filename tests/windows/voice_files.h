#pragma once
// The voice files a copy of Sorvel looks for before it listens or speaks,
// made at test time where the platform's local data folder says: our stand-in
// speech library, a speaker model that asks it for prints by pitch, a small
// lexicon, and placeholders for the synthesis model files and the hearing
// side, whose contents nothing reads yet. A few hundred bytes besides the
// library; nothing is fetched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/files.h"
#include "system/platform.h"
#include "voice/models.h"
#include "voice/pack.h"
#include "voice/who.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// The words the tests say and type, and the stand-in's marker words, which
// must be known words to reach it as they are.
inline constexpr std::string_view stand_in_lexicon =
    "hello h ə l ˈ O\nthere ð ˈ ɛ ɹ\nyou j ˈ u\nsaid s ˈ ɛ d\nopen ˈ O p ə n\nmail m ˈ A l\n"
    "answernull n\nanswerlong l\nanswerexit e\nanswerhang h\n";

// Fills the voice and whisper folders of `platform` so that voice_readiness
// passes and the who-process and voice-process children load the stand-in.
inline void place_stand_in_voice_files(const Platform& platform,
                                       std::string_view lexicon = stand_in_lexicon) {
  namespace fs = std::filesystem;
  const std::optional<fs::path> voice = voice_folder(platform);
  const std::optional<fs::path> whisper = whisper_folder(platform);
  const std::optional<fs::path> hearing = hearing_model_path(platform, current_hearing_model(platform));
  ASSERT_TRUE(voice && whisper && hearing) << "no local data folder, or a hearing model without a file";
  std::error_code ec;
  fs::create_directories(*voice, ec);
  fs::create_directories(*whisper, ec);
  fs::create_directories(hearing->parent_path(), ec);
  fs::copy_file(beside_this_program(L"standin_sherpa.dll"), *voice / L"sherpa-onnx-c-api.dll",
                fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::vector<std::pair<fs::path, std::string_view>> files{
      {*voice / L"model.onnx", "model"},
      {*voice / L"voices.bin", "voices"},
      {*voice / L"tokens.txt", "tokens"},
      {*voice / L"lexicon-us-en.txt", lexicon},
      {*voice / path_from_utf8(speaker_model_file_name), "pitch"},
      {*whisper / L"whisper-server.exe", "not a program: the ears do not run it yet"},
      {*hearing, "hearing model"},
  };
  for (const auto& [path, text] : files) ASSERT_TRUE(write_file_flushed(path, text)) << path_to_utf8(path);
  const Done ready = voice_readiness(platform);
  ASSERT_TRUE(ready) << ready.error();
}

}  // namespace sorvel::testing

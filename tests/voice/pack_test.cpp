#include "voice/pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.h"
#include "voice/voice_test_folders.h"

namespace sorvel {
namespace {

class VoiceReadinessTest : public testing::VoiceFoldersTest {
 protected:
  void SetUp() override {
    VoiceFoldersTest::SetUp();
    const std::filesystem::path whisper = local / path_from_utf8("whisper");
    const std::filesystem::path voice = local / path_from_utf8("voice");
    // In the order readiness looks for them; the english hearing model is the
    // current one while nothing else is chosen.
    needed = {
        whisper / path_from_utf8("whisper-server.exe"), voice / path_from_utf8("sherpa-onnx-c-api.dll"),
        voice / path_from_utf8("model.onnx"),           voice / path_from_utf8("voices.bin"),
        voice / path_from_utf8("tokens.txt"),           voice / path_from_utf8("lexicon-us-en.txt"),
        whisper / path_from_utf8("ggml-base.en.bin"),
    };
    for (const auto& path : needed) write(path, "x");
  }

  static std::string missing(const std::filesystem::path& path) {
    return "Voice is not installed: " + path_to_utf8(path) + " is missing.";
  }

  void choose(const char* key) { ASSERT_TRUE(remember_choice(platform, {SettingChange{"hearing", key}})); }

  std::vector<std::filesystem::path> needed;
};

TEST_F(VoiceReadinessTest, FoldersLieInTheLocalDataFolder) {
  EXPECT_EQ(voice_folder(platform), local / path_from_utf8("voice"));
  EXPECT_EQ(whisper_folder(platform), local / path_from_utf8("whisper"));
  platform.local_dir.reset();
  EXPECT_EQ(voice_folder(platform), std::nullopt);
  EXPECT_EQ(whisper_folder(platform), std::nullopt);
}

TEST_F(VoiceReadinessTest, ReadyWhenEveryFileIsThere) {
  EXPECT_TRUE(voice_readiness(platform));
  EXPECT_EQ(platform.runtime_asked, std::vector<std::filesystem::path>{local / path_from_utf8("voice")});
}

// The library's runtime is asked about only once every file is there, and
// its sentence is the answer then.
TEST_F(VoiceReadinessTest, ALibraryWithoutItsRuntimeSaysSo) {
  const char sentence[] = "The voice needs the Microsoft Visual C++ runtime. Install it, then try again.";
  platform.runtime_result = fail(sentence);
  EXPECT_EQ(voice_readiness(platform), fail(sentence));
  std::filesystem::remove(needed[4]);
  platform.runtime_asked.clear();
  EXPECT_EQ(voice_readiness(platform), fail(missing(needed[4])));
  EXPECT_TRUE(platform.runtime_asked.empty());
}

TEST_F(VoiceReadinessTest, NamesEachMissingFileWithItsFullPath) {
  for (const auto& gone : needed) {
    std::filesystem::remove(gone);
    Done ready = voice_readiness(platform);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), missing(gone));
    write(gone, "x");
  }
}

TEST_F(VoiceReadinessTest, NamesTheFirstOfSeveralMissingFiles) {
  std::filesystem::remove(needed[5]);
  std::filesystem::remove(needed[2]);
  std::filesystem::remove(needed[6]);
  EXPECT_EQ(voice_readiness(platform).error(), missing(needed[2]));
}

TEST_F(VoiceReadinessTest, AFolderInPlaceOfAFileIsMissing) {
  std::filesystem::remove(needed[3]);
  std::filesystem::create_directories(needed[3]);
  EXPECT_EQ(voice_readiness(platform).error(), missing(needed[3]));
}

TEST_F(VoiceReadinessTest, NoLocalDataFolder) {
  platform.local_dir.reset();
  EXPECT_EQ(voice_readiness(platform).error(), "Voice is not built on this system yet.");
}

TEST_F(VoiceReadinessTest, LooksForTheChosenHearingModel) {
  choose("bangla");
  EXPECT_EQ(voice_readiness(platform).error(),
            missing(local / path_from_utf8("whisper") / path_from_utf8("bangla-whisper-medium-q8_0.bin")));

  // The cloud model has no file: the english one may be gone too.
  choose("sarvam");
  std::filesystem::remove(needed.back());
  EXPECT_TRUE(voice_readiness(platform));

  // An added model is looked for where the person keeps it.
  const std::filesystem::path own = root / path_from_utf8("mine") / path_from_utf8("model.bin");
  write(roaming / path_from_utf8("hearing-models.txt"), "Mine\ten\t" + path_to_utf8(own) + "\n");
  choose("own-mine");
  EXPECT_EQ(voice_readiness(platform).error(), missing(own));
  write(own, "lmgg");
  EXPECT_TRUE(voice_readiness(platform));
}

}  // namespace
}  // namespace sorvel

#include "voice/who.h"

#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "settings.h"
#include "voice/pack.h"
#include "voice/voice_test_folders.h"

namespace sorvel {
namespace {

constexpr const char* on_learned = "Voice ID is on: spoken requests work only in your voice.";
constexpr const char* on_unreadable = "Voice ID is on, but I cannot read your voice. Learn it again.";
constexpr const char* off_learned = "Voice ID is off. Your voice is learned.";
constexpr const char* off_not_learned = "Voice ID is off. Your voice is not learned.";

// The file as Sorvel writes it: JSON, protected (the fake adds "P:"), base64.
std::string sealed(const std::string& json) {
  return base64_encode("P:" + json);
}

std::string with_model(const std::string& voices) {
  return R"({"model":"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx","voices":)" + voices + "}";
}

class VoiceIdTest : public testing::VoiceFoldersTest {
 protected:
  void SetUp() override {
    VoiceFoldersTest::SetUp();
    write(*voice_folder(platform) / path_from_utf8(speaker_model_file_name), "model");
  }

  void store_voice_id(const std::string& text) { write(*voice_id_path(platform), text); }

  void set_only_my_voice(const char* value) {
    ASSERT_TRUE(remember_choice(platform, {SettingChange{"only_my_voice", value}}));
  }
};

struct FileCase {
  const char* what;
  std::optional<std::string> text;  // none: no voice-id.txt at all
  bool learned;
};

TEST_F(VoiceIdTest, StatusLineForEachStoredFileAndSetting) {
  const FileCase cases[] = {
      {"missing", std::nullopt, false},
      {"empty file", "", false},
      {"not base64", "this is not base64!", false},
      {"base64 with a line break inside", sealed(with_model("[[1,2]]")).insert(8, "\n"), false},
      {"not unprotectable", base64_encode(with_model("[[1,2]]")), false},
      {"not JSON", sealed("{\"model\":"), false},
      {"JSON but not an object", sealed("[[1,2]]"), false},
      {"other model", sealed(R"({"model":"other.onnx","voices":[[1,2]]})"), false},
      {"model not a string", sealed(R"({"model":7,"voices":[[1,2]]})"), false},
      {"no voices", sealed(R"({"model":"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx"})"),
       false},
      {"voices not an array", sealed(with_model("{}")), false},
      {"nothing learned", sealed(with_model("[]")), false},
      {"print not an array", sealed(with_model("[1,2]")), false},
      {"empty print", sealed(with_model("[[]]")), false},
      {"print with a text", sealed(with_model(R"([[1,"2"]])")), false},
      {"print of zero length", sealed(with_model("[[0,0,0]]")), false},
      {"print beyond f32", sealed(with_model("[[1e39,1]]")), false},
      {"print whose length overflows f32", sealed(with_model("[[3e38,3e38]]")), false},
      {"one bad print among good ones", sealed(with_model("[[0.6,0.8],[0,0]]")), false},
      {"good", sealed(with_model("[[0.6,0.8]]")), true},
      {"good, integers, two prints", sealed(with_model("[[3,4],[1,0,0]]")), true},
      {"good, white space around the line", "  " + sealed(with_model("[[0.1,-0.2]]")) + "\r\n", true},
  };
  const std::pair<const char*, bool> settings[] = {{"on", true}, {"off", false}, {"yes", true}, {"0", false}};
  for (const FileCase& c : cases) {
    std::error_code ignored;
    std::filesystem::remove(*voice_id_path(platform), ignored);
    if (c.text) store_voice_id(*c.text);
    EXPECT_EQ(read_voice_id(platform).has_value(), c.learned) << c.what;
    for (const auto& [value, on] : settings) {
      set_only_my_voice(value);
      const char* expected =
          on ? (c.learned ? on_learned : on_unreadable) : (c.learned ? off_learned : off_not_learned);
      EXPECT_EQ(voice_id_status(platform), expected) << c.what << ", only_my_voice = " << value;
    }
  }
}

TEST_F(VoiceIdTest, UnsetSettingCountsAsOff) {
  EXPECT_EQ(voice_id_status(platform), off_not_learned);
  store_voice_id(sealed(with_model("[[0.6,0.8]]")));
  EXPECT_EQ(voice_id_status(platform), off_learned);
  set_only_my_voice("maybe");
  EXPECT_EQ(voice_id_status(platform), off_learned);
}

TEST_F(VoiceIdTest, StoredPrintsAreScaledToLengthOne) {
  store_voice_id(sealed(with_model("[[3,4],[0,-2,0],[0.5]]")));
  auto prints = read_voice_id(platform);
  ASSERT_TRUE(prints);
  ASSERT_EQ(prints->size(), 3u);
  EXPECT_FLOAT_EQ((*prints)[0][0], 0.6f);
  EXPECT_FLOAT_EQ((*prints)[0][1], 0.8f);
  EXPECT_EQ((*prints)[1], (VoicePrint{0.0f, -1.0f, 0.0f}));
  EXPECT_EQ((*prints)[2], (VoicePrint{1.0f}));
}

TEST_F(VoiceIdTest, NoRoamingFolderMeansNothingLearned) {
  platform.roaming_dir.reset();
  EXPECT_EQ(voice_id_path(platform), std::nullopt);
  EXPECT_EQ(read_voice_id(platform), std::nullopt);
  EXPECT_EQ(voice_id_status(platform), off_not_learned);
}

TEST_F(VoiceIdTest, ModelCheckComesBeforeTheStoredVoice) {
  store_voice_id(sealed(with_model("[[0.6,0.8]]")));
  set_only_my_voice("on");
  const std::filesystem::path model = *voice_folder(platform) / path_from_utf8(speaker_model_file_name);
  EXPECT_EQ(voice_id_model_status(platform), std::nullopt);

  std::filesystem::remove(model);
  EXPECT_EQ(voice_id_model_status(platform), "The Voice ID model is not installed.");
  EXPECT_EQ(voice_id_status(platform), "The Voice ID model is not installed.");

  // A folder of that name is no model.
  std::filesystem::create_directories(model);
  EXPECT_EQ(voice_id_status(platform), "The Voice ID model is not installed.");
  std::filesystem::remove(model);

  write(model, "model");
  platform.local_dir.reset();
  EXPECT_EQ(voice_id_status(platform), "The Voice ID model is not installed.");

  platform.voice_id_built = false;
  EXPECT_EQ(voice_id_status(platform), "Voice ID is not built on this system yet.");
}

}  // namespace
}  // namespace sorvel

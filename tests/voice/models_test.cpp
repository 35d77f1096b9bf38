#include "voice/models.h"

#include <gtest/gtest.h>

#include <string>

#include "settings.h"
#include "voice/voice_test_folders.h"

namespace sorvel {
namespace {

TEST(HearingModelSlug, KeepsLettersAndDigitsAndMarksTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Model 2", "my-model-2"}, {"a  b", "a--b"}, {" x ", "-x-"}, {"", ""},
      {"Ünïcode Ω", "Ünïcode-Ω"},  // only ASCII capitals are made small
      {"বাংলা ১", "বাংলা-১"},      // Bengali letters, marks and digits stay
      {"a\tb.c/d", "a-b-c-d"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(hearing_model_slug(name), slug) << name;
}

TEST(HearingModelLine, ParsesOnlyTheThreeFieldForm) {
  auto model = parse_hearing_model_line("My Model 2\tbn\t/nowhere/model.bin\textra");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->key, "own-my-model-2");
  EXPECT_EQ(model->title, "My Model 2");
  EXPECT_EQ(model->about, "Added by you. Bangla.");
  EXPECT_EQ(model->language, HearingLanguage::Bangla);
  EXPECT_EQ(model->size, 0u);  // no such file
  EXPECT_EQ(model->source, HearingSource{OwnSource{path_from_utf8("/nowhere/model.bin")}});

  EXPECT_EQ(parse_hearing_model_line("\tauto\tx")->key, "own-");
  EXPECT_EQ(parse_hearing_model_line("\tauto\tx")->about, "Added by you. Many languages.");
  for (const char* bad : {"My Model\tBN\tpath", "My Model\ten", "no tabs", "", "a\tEn\tb", "a\t en\tb"}) {
    EXPECT_EQ(parse_hearing_model_line(bad), std::nullopt) << bad;
  }
}

class HearingModelListTest : public testing::VoiceFoldersTest {
 protected:
  void choose(const char* key) { ASSERT_TRUE(remember_choice(platform, {SettingChange{"hearing", key}})); }
};

TEST_F(HearingModelListTest, BuiltInRowsThenTheAddedLines) {
  EXPECT_EQ(hearing_model_list(platform), built_in_hearing_models());
  EXPECT_EQ(chosen_hearing_model(platform), "english");

  const std::filesystem::path file = root / path_from_utf8("one.bin");
  write(file, "lmgg1234");
  write(roaming / path_from_utf8("hearing-models.txt"),
        "One\ten\t" + path_to_utf8(file) + "\r\nbroken line\nTwo\tauto\t/gone.bin");
  auto list = hearing_model_list(platform);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[3].key, "sarvam");
  EXPECT_EQ(list[4].key, "own-one");
  EXPECT_EQ(list[4].size, 8u);
  EXPECT_EQ(list[4].source, HearingSource{OwnSource{file}});  // the carriage return is not part of the path
  EXPECT_EQ(list[5].key, "own-two");
}

TEST_F(HearingModelListTest, TextThatIsNotUtf8GivesOnlyTheBuiltInRows) {
  write(roaming / path_from_utf8("hearing-models.txt"), "One\ten\t/a\xff.bin\n");
  EXPECT_EQ(hearing_model_list(platform).size(), 4u);
}

TEST_F(HearingModelListTest, ChoiceFallsBackToEnglish) {
  choose("turbo");
  EXPECT_EQ(current_hearing_model(platform).key, "turbo");
  choose("own-gone");
  EXPECT_EQ(current_hearing_model(platform).key, "english");
  write(roaming / path_from_utf8("hearing-models.txt"), "Gone\ten\t/gone.bin\n");
  EXPECT_EQ(current_hearing_model(platform).key, "own-gone");
}

TEST_F(HearingModelListTest, ModelPaths) {
  const auto models = built_in_hearing_models();
  EXPECT_EQ(hearing_model_path(platform, models[0]),
            local / path_from_utf8("whisper") / path_from_utf8("ggml-base.en.bin"));
  EXPECT_EQ(hearing_model_path(platform, models[3]), std::nullopt);
  platform.local_dir.reset();
  EXPECT_EQ(hearing_model_path(platform, models[1]), std::nullopt);
}

}  // namespace
}  // namespace sorvel

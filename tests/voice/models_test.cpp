#include "voice/models.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "settings.h"
#include "support/file_text.h"
#include "support/host_env.h"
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

class HearingModelChangeTest : public HearingModelListTest {
 protected:
  std::filesystem::path model_file(std::string_view name, std::string_view bytes = "lmgg rest") {
    const std::filesystem::path path = root / path_from_utf8(name);
    write(path, bytes);
    return path;
  }
  std::string list_text() { return testing::file_text(roaming / "hearing-models.txt"); }

  testing::HostEnv no_hearing{"SORVEL_HEARING", std::nullopt};
  testing::HostEnv no_private{"SORVEL_PRIVATE", std::nullopt};
  testing::HostEnv no_key{"SARVAM_API_KEY", std::nullopt};
};

TEST_F(HearingModelChangeTest, AddingChecksInOrder) {
  const std::string good = path_to_utf8(model_file("good.bin"));
  const std::string gguf = path_to_utf8(model_file("model.gguf", "GGUF...."));
  const std::string short_file = path_to_utf8(model_file("short.bin", "lm"));
  const std::string folder = path_to_utf8(root);
  const std::string not_ggml =
      "That is not a Whisper model for whisper.cpp. Use a ggml .bin file: other formats, such as "
      ".safetensors, "
      ".onnx, .nemo or .gguf, do not work.";
  const struct {
    std::string name, code, path;
    Result<std::string> outcome;
  } cases[] = {
      {std::string(41, 'a'), "en", good, fail("Give it a name of 1 to 40 letters.")},
      {"   ", "en", good, fail("Give it a name of 1 to 40 letters.")},
      {"a\tb", "en", good, fail("Give it a name of 1 to 40 letters.")},
      {"Fast", "EN", good, fail("Choose its language.")},
      {"Fast", "en", "  \"\"  ", fail("Paste the path of the model file.")},
      {"Fast", "en", "good.bin", fail("Paste the path of the model file.")},
      {"Fast", "en", good + "\tx", fail("Paste the path of the model file.")},
      {"Fast", "en", gguf, fail(not_ggml)},
      {"Fast", "en", short_file, fail("I cannot read that file.")},
      {"Fast", "en", folder, fail("There is no file at " + folder + ".")},
      {"Fast", "en", folder + "/missing.bin", fail("There is no file at " + folder + "/missing.bin.")},
      {"english", "en", good, std::string("own-english")},
      {"  Fast  one  ", "bn", " \"" + good + "\" ", std::string("own-fast--one")},
      {"fast  ONE", "auto", good, fail("A model with that name is there already.")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(add_hearing_model(platform, c.name, c.code, c.path), c.outcome) << c.name;
  EXPECT_EQ(list_text(), "english\ten\t" + good + "\nFast  one\tbn\t" + good + "\n");
  EXPECT_EQ(chosen_hearing_model(platform), "english");  // adding does not choose
  EXPECT_EQ(hearing_model_list(platform).size(), 6u);

  platform.roaming_dir.reset();
  EXPECT_EQ(add_hearing_model(platform, "Other", "en", good), fail("I could not remember that model."));
}

TEST_F(HearingModelChangeTest, TwoAddingAtOnceKeepBoth) {
  const std::string good = path_to_utf8(model_file("good.bin"));
  for (int round = 0; round < 20; ++round) {
    std::thread a([&] { EXPECT_TRUE(add_hearing_model(platform, "a" + std::to_string(round), "en", good)); });
    std::thread b([&] { EXPECT_TRUE(add_hearing_model(platform, "b" + std::to_string(round), "en", good)); });
    a.join();
    b.join();
  }
  EXPECT_EQ(hearing_model_list(platform).size(), 4u + 40u);
}

TEST_F(HearingModelChangeTest, RemovingKeepsOtherLinesAndClearsTheChoice) {
  EXPECT_EQ(remove_hearing_model(platform, "english"), fail("Only models you added can be removed."));
  EXPECT_EQ(remove_hearing_model(platform, "own"), fail("Only models you added can be removed."));
  EXPECT_EQ(remove_hearing_model(platform, "own-a"), fail("Nothing to remove."));
  const std::string good = path_to_utf8(model_file("good.bin"));
  write(roaming / "hearing-models.txt", "A\ten\t" + good + "\r\nbroken line\nB\tbn\t" + good + "\nA\tXX");
  ASSERT_TRUE(choose_hearing_model(platform, "own-a"));
  EXPECT_EQ(read_setting(platform, "hearing"), "own-a");
  EXPECT_TRUE(remove_hearing_model(platform, "own-a"));
  EXPECT_EQ(list_text(), "broken line\nB\tbn\t" + good + "\n");
  EXPECT_EQ(read_setting(platform, "hearing"), std::nullopt);
  EXPECT_TRUE(remove_hearing_model(platform, "own-zzz"));
  EXPECT_EQ(list_text(), "broken line\nB\tbn\t" + good + "\n");
}

TEST_F(HearingModelChangeTest, ReadinessAndChoosing) {
  const std::filesystem::path own = model_file("own.bin");
  write(roaming / "hearing-models.txt", "Mine\ten\t" + path_to_utf8(own) + "\n");
  EXPECT_EQ(choose_hearing_model(platform, "nope"), fail("I do not know that model."));
  EXPECT_EQ(choose_hearing_model(platform, "bangla"), fail("Not downloaded yet."));
  EXPECT_EQ(choose_hearing_model(platform, "sarvam"), fail("Add your Sarvam key first."));
  {
    testing::HostEnv key("SARVAM_API_KEY", "a-sarvam-key");
    testing::HostEnv on("SORVEL_PRIVATE", "on");
    EXPECT_EQ(
        choose_hearing_model(platform, "sarvam"),
        fail("Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
             "off."));
  }
  EXPECT_EQ(read_setting(platform, "hearing"), std::nullopt);
  platform.stored_keys["sarvam-api-key"] = "a-stored-key";
  ASSERT_TRUE(choose_hearing_model(platform, "sarvam"));
  EXPECT_EQ(chosen_hearing_model(platform), "sarvam");

  Result<HearingModel> mine = choose_hearing_model(platform, "own-mine");
  ASSERT_TRUE(mine);
  EXPECT_TRUE(hearing_model_readiness(platform, *mine));
  std::filesystem::remove(own);
  const HearingModel gone = hearing_model_list(platform).back();
  EXPECT_EQ(gone.size, 0u);
  EXPECT_EQ(hearing_model_readiness(platform, gone),
            fail("The file is not there any more: " + path_to_utf8(own)));

  write(local / "whisper" / "bangla-whisper-medium-q8_0.bin", "lmgg");
  EXPECT_TRUE(choose_hearing_model(platform, "bangla"));
  platform.local_dir.reset();
  EXPECT_EQ(hearing_model_readiness(platform, hearing_model_list(platform)[1]), fail("Not downloaded yet."));
}

}  // namespace
}  // namespace sorvel

#include "voice/who_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "settings.h"
#include "system/files.h"
#include "unicode.h"
#include "voice/pack.h"
#include "voice/voice_test_folders.h"

namespace sorvel {
namespace {

constexpr const char* model_json_start =
    R"({"model":"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx","voices":)";
constexpr const char* learned_anew = "I know your voice now.";
constexpr const char* added = "Added. I know your voice a little better now.";
constexpr const char* different = "That sounded different. Read it once more.";
constexpr const char* begin_again =
    "The sentences do not sound like one voice, so I begin again. Is it noisy, or is someone else talking?";
constexpr const char* not_kept = "I could not keep your voice.";

// A print of length 1 whose dot product with {1, 0} is exactly `similarity`:
// its second value is chosen so the f32 length is exactly 1 and scaling
// changes nothing.
VoicePrint at_similarity(float similarity) {
  float rest = std::sqrt(1.0f - similarity * similarity);
  for (int tries = 0; tries < 64 && similarity * similarity + rest * rest != 1.0f; ++tries) {
    rest = std::nextafter(rest, similarity * similarity + rest * rest < 1.0f ? 2.0f : 0.0f);
  }
  EXPECT_EQ(similarity * similarity + rest * rest, 1.0f) << similarity;
  return {similarity, rest};
}

const VoicePrint me{1.0f, 0.0f};

class VoiceRecordTest : public testing::VoiceFoldersTest {
 protected:
  void SetUp() override {
    VoiceFoldersTest::SetUp();
    write(*voice_folder(platform) / path_from_utf8(speaker_model_file_name), "model");
    record = load_voice_id(handle);
  }

  std::string stored_file() { return read_whole_file(*voice_id_path(platform)).value_or("(none)"); }
  std::optional<std::string> setting() { return read_setting(platform, "only_my_voice"); }

  // Learns the voice from these answers, one recording each.
  void learn(const std::vector<VoicePrint>& answers, bool add = false) {
    ASSERT_EQ(start_voice_learning(*record, add), std::nullopt);
    for (const VoicePrint& answer : answers) take_learning_recording(*record, answer);
  }

  void store(std::vector<VoicePrint> prints) {
    ASSERT_TRUE(write_voice_id(platform, prints));
    record->prints = std::move(prints);
  }

  // The file holds these prints (read back, so scaled once more).
  void expect_stored(const std::vector<VoicePrint>& prints, const char* what) {
    auto stored = read_voice_id(platform);
    ASSERT_TRUE(stored) << what;
    ASSERT_EQ(stored->size(), prints.size()) << what;
    for (std::size_t i = 0; i < prints.size(); ++i) {
      ASSERT_EQ((*stored)[i].size(), prints[i].size()) << what;
      for (std::size_t j = 0; j < prints[i].size(); ++j)
        EXPECT_FLOAT_EQ((*stored)[i][j], prints[i][j]) << what;
    }
  }

  PlatformPtr handle{std::shared_ptr<void>(), &platform};
  std::shared_ptr<VoiceLearning> record;
};

TEST_F(VoiceRecordTest, FileIsByteExact) {
  ASSERT_TRUE(write_voice_id(platform, {{0.6f, 0.8f}, {0.1f, -1.0f, 1e-7f}}));
  const std::string json =
      std::string(model_json_start) +
      "[[0.6000000238418579,0.800000011920929],[0.10000000149011612,-1,1.0000000116860974e-07]]}";
  EXPECT_EQ(voice_id_json({{0.6f, 0.8f}, {0.1f, -1.0f, 1e-7f}}), json);
  EXPECT_EQ(stored_file(), base64_encode("P:" + json));
  // What is written reads back as the same f32 values, scaled.
  auto prints = read_voice_id(platform);
  ASSERT_TRUE(prints);
  EXPECT_EQ((*prints)[0], (VoicePrint{0.6f, 0.8f}));
}

TEST_F(VoiceRecordTest, WritingFailsWithOneSentenceAndKeepsTheOldFile) {
  store({me});
  const std::string before = stored_file();
  platform.protect_failure = "Windows could not protect the data.";
  EXPECT_EQ(write_voice_id(platform, {at_similarity(0.5f)}), fail(not_kept));
  platform.protect_failure.reset();
  std::filesystem::create_directories(roaming / path_from_utf8("voice-id.txt.new") /
                                      path_from_utf8("in the way"));
  EXPECT_EQ(write_voice_id(platform, {at_similarity(0.5f)}), fail(not_kept));
  EXPECT_EQ(stored_file(), before);
  platform.roaming_dir.reset();
  EXPECT_EQ(write_voice_id(platform, {me}), fail(not_kept));
}

TEST_F(VoiceRecordTest, Verdicts) {
  record->prints = {me, VoicePrint{0.0f, 0.0f, 1.0f}};
  struct Case {
    const char* what;
    Result<VoicePrint> answer;
    VoiceVerdict verdict;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"a failed answer", fail("Voice ID stopped."), VoiceVerdict::CannotCheck},
      {"an empty print", VoicePrint{}, VoiceVerdict::CannotCheck},
      {"a tiny print", VoicePrint{1e-7f, 0.0f}, VoiceVerdict::CannotCheck},
      {"a print that is not a number", VoicePrint{nan, 1.0f}, VoiceVerdict::CannotCheck},
      {"a print of a length nothing stored has", VoicePrint{1.0f, 0.0f, 0.0f, 0.0f},
       VoiceVerdict::CannotCheck},
      {"exactly 0.45", at_similarity(0.45f), VoiceVerdict::You},
      {"the same voice, not scaled", VoicePrint{3.0f, 0.0f}, VoiceVerdict::You},
      {"exactly 0.35", at_similarity(0.35f), VoiceVerdict::NotSure},
      {"just below 0.45", at_similarity(0.4499f), VoiceVerdict::NotSure},
      {"0.3499", at_similarity(0.3499f), VoiceVerdict::NotYou},
      {"the opposite voice", VoicePrint{-1.0f, 0.0f}, VoiceVerdict::NotYou},
      {"against the print of its own length", VoicePrint{0.0f, 0.0f, 2.0f}, VoiceVerdict::You},
  };
  for (const Case& c : cases) EXPECT_EQ(voice_verdict(*record, c.answer), c.verdict) << c.what;
  record->prints.clear();
  EXPECT_EQ(voice_verdict(*record, me), VoiceVerdict::CannotCheck) << "nothing stored";
}

struct LearningCase {
  const char* what;
  std::vector<VoicePrint> stored;
  bool add;
  std::vector<Result<VoicePrint>> answers;
  std::string message;
  std::optional<std::size_t> recordings;  // none: learning ended
  std::uint32_t misses;
  std::size_t prints_after;
};

TEST_F(VoiceRecordTest, LearningRecordings) {
  const VoicePrint far = at_similarity(0.3999f);
  const VoicePrint near = at_similarity(0.40f);
  const std::vector<LearningCase> cases = {
      {"six alike learn anew", {}, false, {me, me, me, me, me, near}, learned_anew, std::nullopt, 0, 1},
      {"five are not enough", {}, false, {me, me, me, me, me}, "", 5, 0, 0},
      {"anew replaces what was stored",
       {at_similarity(0.1f), me},
       false,
       {me, me, me, me, me, me},
       learned_anew,
       std::nullopt,
       0,
       1},
      {"0.40 is accepted", {}, false, {me, near}, "", 2, 0, 0},
      {"below 0.40 sounded different", {}, false, {me, far}, different, 1, 1, 0},
      {"another length sounded different", {}, false, {me, VoicePrint{1.0f, 0.0f, 0.0f}}, different, 1, 1, 0},
      {"a match ends the misses", {}, false, {me, far, far, me}, "", 2, 0, 0},
      {"the third miss begins again", {}, false, {me, me, far, far, far}, begin_again, 0, 0, 0},
      {"after beginning again anything is first", {}, false, {me, far, far, far, far}, "", 1, 0, 0},
      {"a failed answer ends learning",
       {},
       false,
       {me, fail("Voice ID stopped.")},
       "I could not check your voice. Try again.",
       std::nullopt,
       0,
       0},
      {"an empty print ends learning",
       {},
       false,
       {VoicePrint{}},
       "I could not check your voice. Try again.",
       std::nullopt,
       0,
       0},
      {"three add to the stored voice", {me}, true, {me, me, near}, added, std::nullopt, 0, 2},
      {"an addition at 0.30 is kept",
       {me},
       true,
       {at_similarity(0.30f), at_similarity(0.30f), at_similarity(0.30f)},
       added,
       std::nullopt,
       0,
       2},
      {"an addition below 0.30 is refused",
       {me},
       true,
       {at_similarity(0.2999f), at_similarity(0.2999f), at_similarity(0.2999f)},
       "That did not sound like the voice I know, so I did not add it.",
       std::nullopt,
       0,
       1},
  };
  for (const LearningCase& c : cases) {
    record->prints = c.stored;
    ASSERT_EQ(start_voice_learning(*record, c.add), std::nullopt) << c.what;
    for (const Result<VoicePrint>& answer : c.answers) take_learning_recording(*record, answer);
    EXPECT_EQ(record->message, c.message) << c.what;
    EXPECT_EQ(record->recordings ? std::optional(record->recordings->size()) : std::nullopt, c.recordings)
        << c.what;
    EXPECT_EQ(record->misses, c.misses) << c.what;
    EXPECT_EQ(record->prints.size(), c.prints_after) << c.what;
    if (c.message == learned_anew || c.message == added) {
      expect_stored(record->prints, c.what);
    }
  }
}

TEST_F(VoiceRecordTest, LearnedPrintIsTheAverage) {
  learn({me, me, me, at_similarity(0.6f), at_similarity(0.6f), at_similarity(0.6f)});
  ASSERT_EQ(record->prints.size(), 1u);
  const VoicePrint expected = *average_embeddings({me, at_similarity(0.6f)});
  EXPECT_FLOAT_EQ(record->prints[0][0], expected[0]);
  EXPECT_FLOAT_EQ(record->prints[0][1], expected[1]);
  EXPECT_EQ(average_embeddings({}), std::nullopt);
  EXPECT_EQ(average_embeddings({me, VoicePrint{-1.0f, 0.0f}}), std::nullopt);
  EXPECT_EQ(average_embeddings({VoicePrint{3.0f, 4.0f}, VoicePrint{0.0f, 0.0f, 9.0f}}),
            (VoicePrint{0.6f, 0.8f}))
      << "the sum keeps the first print's length";
}

TEST_F(VoiceRecordTest, FailedSaveKeepsTheOldPrints) {
  store({me});
  const std::string before = stored_file();
  std::filesystem::create_directories(roaming / path_from_utf8("voice-id.txt.new") /
                                      path_from_utf8("in the way"));
  learn({me, me, me}, true);
  EXPECT_EQ(record->message, not_kept);
  EXPECT_EQ(record->prints, std::vector<VoicePrint>{me});
  EXPECT_FALSE(record->recordings);
  EXPECT_EQ(stored_file(), before);

  learn({at_similarity(0.8f), at_similarity(0.8f), at_similarity(0.8f), at_similarity(0.8f),
         at_similarity(0.8f), at_similarity(0.8f)});
  EXPECT_EQ(record->message, not_kept);
  EXPECT_EQ(record->prints, std::vector<VoicePrint>{me});
}

TEST_F(VoiceRecordTest, AnswersAfterLearningEndedAreIgnored) {
  take_learning_recording(*record, me);
  EXPECT_FALSE(record->recordings);
  EXPECT_EQ(record->message, "");
  learn({me});
  stop_voice_learning(*record, "Learning stopped. Nothing was changed.");
  take_learning_recording(*record, me);
  EXPECT_FALSE(record->recordings);
  EXPECT_EQ(record->message, "Learning stopped. Nothing was changed.");
  stop_voice_learning(*record, "I cannot hear your microphone.");
  EXPECT_EQ(record->message, "I cannot hear your microphone.");
}

TEST_F(VoiceRecordTest, SwitchingVoiceIdOnAndOff) {
  EXPECT_FALSE(only_my_voice_is_on(*record));
  EXPECT_EQ(set_only_my_voice(*record, true), "I have not learned your voice yet.");
  EXPECT_FALSE(std::filesystem::exists(*settings_path(platform))) << "nothing written";

  store({me});
  record->message = "old news";
  std::filesystem::remove(*voice_folder(platform) / path_from_utf8(speaker_model_file_name));
  EXPECT_EQ(set_only_my_voice(*record, true), "The Voice ID model is not installed.");
  write(*voice_folder(platform) / path_from_utf8(speaker_model_file_name), "model");

  EXPECT_EQ(set_only_my_voice(*record, true), std::nullopt);
  EXPECT_TRUE(only_my_voice_is_on(*record));
  EXPECT_EQ(setting(), "on");
  EXPECT_EQ(record->message, "");
  EXPECT_EQ(voice_id_status(platform), "Voice ID is on: spoken requests work only in your voice.");

  // Turning off needs no model and no voice.
  record->prints.clear();
  platform.voice_id_built = false;
  EXPECT_EQ(set_only_my_voice(*record, false), std::nullopt);
  EXPECT_EQ(setting(), "off");
  platform.voice_id_built = true;

  // A settings file that cannot be rewritten changes nothing.
  std::filesystem::create_directories(roaming / path_from_utf8("settings.toml.new") /
                                      path_from_utf8("in the way"));
  record->prints = {me};
  EXPECT_EQ(set_only_my_voice(*record, true), remember_failed_sentence);
  EXPECT_FALSE(only_my_voice_is_on(*record));
}

TEST_F(VoiceRecordTest, StartingLearning) {
  EXPECT_EQ(start_voice_learning(*record, true), "I have not learned your voice yet.");
  EXPECT_FALSE(record->recordings);
  store({me, me, me, me});
  EXPECT_EQ(start_voice_learning(*record, true), "I have enough recordings. Use \"Learn again\" instead.");
  learn({me, me, me, me, me, me});
  EXPECT_EQ(record->message, learned_anew);
  EXPECT_EQ(record->prints.size(), 1u);

  // A new start drops the recordings of the learning under way.
  learn({me, me});
  record->misses = 2;
  record->message = "old news";
  ASSERT_EQ(start_voice_learning(*record, true), std::nullopt);
  EXPECT_EQ(record->recordings, std::vector<VoicePrint>{});
  EXPECT_EQ(record->misses, 0u);
  EXPECT_EQ(record->message, "");
  EXPECT_TRUE(record->adding);

  platform.voice_id_built = false;
  EXPECT_EQ(start_voice_learning(*record, false), "Voice ID is not built on this system yet.");
  EXPECT_EQ(sentence_to_read(0), learning_sentences[0]);
  EXPECT_EQ(sentence_to_read(7), learning_sentences[5]);
}

TEST_F(VoiceRecordTest, DeletingTheVoice) {
  store({me});
  ASSERT_EQ(set_only_my_voice(*record, true), std::nullopt);
  learn({me});
  EXPECT_EQ(delete_voice_id(*record), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(*voice_id_path(platform)));
  EXPECT_TRUE(record->prints.empty());
  EXPECT_FALSE(record->only_my_voice);
  EXPECT_FALSE(record->recordings);
  EXPECT_EQ(record->message, "Your voice was deleted, and Voice ID is off.");
  EXPECT_EQ(setting(), "off");
  // Already gone counts as deleted.
  EXPECT_EQ(delete_voice_id(*record), std::nullopt);

  // Something that cannot be deleted changes nothing but the learning.
  store({me});
  record->only_my_voice = true;
  std::filesystem::remove(*voice_id_path(platform));
  std::filesystem::create_directories(*voice_id_path(platform) / path_from_utf8("in the way"));
  EXPECT_EQ(delete_voice_id(*record), "I could not delete your voice.");
  EXPECT_EQ(record->prints.size(), 1u);
  EXPECT_TRUE(record->only_my_voice);

  platform.roaming_dir.reset();
  EXPECT_EQ(delete_voice_id(*record), "I could not delete your voice.");
}

TEST_F(VoiceRecordTest, LoadingTheRecord) {
  const std::filesystem::path settings = *settings_path(platform);
  struct Case {
    const char* what;
    std::optional<std::string> settings_text;
    bool voice_stored;
    bool on;
  };
  const Case cases[] = {
      {"fresh", std::nullopt, false, false},
      {"stored, no setting", std::nullopt, true, false},
      {"stored, on", "only_my_voice = \"on\"\n", true, true},
      {"stored, off", "only_my_voice = \"off\"\n", true, false},
      {"broken settings, stored voice", "this is = = not [ settings\n", true, true},
      {"unreadable settings, stored voice", "only_my_voice = \"off\xff\"\n", true, true},
      {"broken settings, no voice", "this is = = not [ settings\n", false, false},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    std::filesystem::remove(settings, ignored);
    std::filesystem::remove(*voice_id_path(platform), ignored);
    if (c.settings_text) write(settings, *c.settings_text);
    if (c.voice_stored) ASSERT_TRUE(write_voice_id(platform, {me}));
    auto loaded = load_voice_id(handle);
    EXPECT_EQ(loaded->only_my_voice, c.on) << c.what;
    EXPECT_EQ(loaded->prints.size(), c.voice_stored ? 1u : 0u) << c.what;
    EXPECT_EQ(loaded->platform, handle);
    EXPECT_FALSE(loaded->recordings);
  }
  // The file exists but cannot be read: no prints, yet Voice ID stays on.
  write(settings, "this is = = not [ settings\n");
  write(*voice_id_path(platform), "damaged");
  auto loaded = load_voice_id(handle);
  EXPECT_TRUE(loaded->only_my_voice);
  EXPECT_TRUE(loaded->prints.empty());
}

// The page's operations on their threads while the voice thread learns: no
// deadlock, and voice-id.txt is always a file written whole.
TEST_F(VoiceRecordTest, PageAndVoiceThreadsTogether) {
  store({me});
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> page;
  page.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      (void)start_voice_learning(*record, i % 3 == 0);
      if (i % 5 == 0) stop_voice_learning(*record, "Learning stopped. Nothing was changed.");
      if (i % 17 == 0) (void)delete_voice_id(*record);
    }
  });
  page.emplace_back([&] {
    for (int i = 0; i < 100; ++i) {
      (void)set_only_my_voice(*record, i % 2 == 0);
      (void)only_my_voice_is_on(*record);
    }
  });
  page.emplace_back([&] {
    while (!done) {
      // One read of the file, decoded here: it may be gone, never half there.
      auto text = read_whole_file(*voice_id_path(platform));
      if (!text) continue;
      auto sealed = base64_decode(trim(*text));
      if (!sealed || !sealed->starts_with("P:") || !nlohmann::json::accept(sealed->substr(2))) bad_reads += 1;
    }
  });
  for (int i = 0; i < 600; ++i) {
    take_learning_recording(*record, i % 7 == 6 ? at_similarity(0.1f) : at_similarity(0.9f));
    (void)voice_verdict(*record, me);
  }
  page[0].join();
  page[1].join();
  done = true;
  page[2].join();
  EXPECT_EQ(bad_reads, 0);
}

}  // namespace
}  // namespace sorvel

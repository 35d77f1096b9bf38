#include "voice/voice_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/file_text.h"
#include "support/memory_frame_streams.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

// Gives two samples per byte of text (0.5 each), none for "nothing" and no
// record for "refused"; remembers what it was asked.
struct FakeSynthesiser final : SpeechSynthesiser {
  struct Asked {
    std::string text;
    std::int32_t speaker;
    float speed;
  };
  std::vector<Asked> asked;
  std::optional<std::vector<float>> generate(const std::string& text, std::int32_t speaker,
                                             float speed) override {
    asked.push_back({text, speaker, speed});
    if (text == "refused") return std::nullopt;
    if (text == "nothing") return std::vector<float>{};
    return std::vector<float>(text.size() * 2, 0.5f);
  }
};

std::string count_of(std::uint32_t n) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

std::string frame_of_halves(std::size_t samples) {
  std::string out = count_of(static_cast<std::uint32_t>(samples * 2));
  for (std::size_t i = 0; i < samples; ++i) out += std::string("\xff\x3f", 2);  // 0.5 * 32767 = 16383
  return out;
}

TEST(VoiceRequest, HeadsGiveSpeakerAndSpeed) {
  const struct {
    const char* line;
    std::int32_t speaker;
    float speed;
    const char* text;
  } cases[] = {
      {"1 0.9\tHello.", 1, 0.9f, "Hello."},   {"2\tHello", 2, 1.0f, "Hello"},
      {"x y\tHello", 0, 1.0f, "Hello"},       {"1 0.9 extra\tHi", 1, 0.9f, "Hi"},
      {"+7 +1.5\tA\tB", 7, 1.5f, "A\tB"},     {"-3 2\t", -3, 2.0f, ""},
      {"99999999999 1\tbig", 0, 1.0f, "big"}, {"+-4 --1\tsigns", 0, 1.0f, "signs"},
      {" 1\tlead", 0, 1.0f, "lead"},          {"16 0.86956525\tboy\r", 16, 0.86956525f, "boy"},
  };
  for (const auto& c : cases) {
    auto request = parse_voice_request(c.line);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->speaker, c.speaker) << c.line;
    EXPECT_EQ(request->speed, c.speed) << c.line;
    EXPECT_EQ(request->text, c.text) << c.line;
  }
  EXPECT_FALSE(parse_voice_request("1 1.0 no tab"));
}

TEST(VoiceRequest, SamplesBecomeClampedPcm) {
  const float samples[] = {1.5f, 1.0f, -1.0f,  -1.5f,
                           0.0f, 0.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(pcm16_bytes(samples),
            std::string("\xff\x7f\xff\x7f\x01\x80\x01\x80\x00\x00\xff\x3f\x01\xe0\x00\x00", 16));
}

TEST(VoiceRequest, ServesOneFramePerLineWithATab) {
  MemoryStreams streams;
  streams.input = "1 0.9\tHello.\nno tab\n1 1.0\t\n1 1.0\t***\r\n3 1\tnothing\n3 1\trefused\n2\tcats & dogs";
  FakeSynthesiser synth;
  const KnownWords known = {"hello", "nothing", "refused", "cats", "dogs"};
  ASSERT_TRUE(serve_voice_requests(streams, synth, known));
  EXPECT_EQ(streams.output, frame_of_halves(12) + count_of(0) + count_of(0) + count_of(0) + count_of(0) +
                                frame_of_halves(26));
  ASSERT_EQ(synth.asked.size(), 4u);
  EXPECT_EQ(synth.asked[0].text, "hello.");
  EXPECT_EQ(synth.asked[0].speed, 0.9f);
  EXPECT_EQ(synth.asked[3].text, "cats and dogs");
  EXPECT_EQ(synth.asked[3].speaker, 2);
}

TEST(VoiceRequest, ServingStopsAtBadTextOrAFailedWrite) {
  FakeSynthesiser synth;
  const KnownWords known = {"hello"};
  MemoryStreams bad;
  bad.input = "1 1\thello\n1 1\tcaf\xe9\n1 1\thello\n";
  EXPECT_EQ(serve_voice_requests(bad, synth, known).error(), "A request to the voice was not UTF-8 text.");
  EXPECT_EQ(bad.output, frame_of_halves(10));
  MemoryStreams closed;
  closed.input = "1 1\thello\n1 1\thello\n";
  closed.writes_allowed = 1;
  EXPECT_EQ(serve_voice_requests(closed, synth, known).error(), "The pipe has been ended.");
}

TEST(VoiceProcess, StartsInOrderAndWritesNothingBeforeReady) {
  TempFolder folder("voice-process");
  put_file(folder.path() / "lexicon-us-en.txt", "hello h ə l ˈ O\n");
  std::optional<SynthesiserFiles> given;
  MemoryStreams streams;
  streams.input = "3 1\tHello\n";
  auto maker = [&](const SynthesiserFiles& files) -> Result<std::unique_ptr<SpeechSynthesiser>> {
    given = files;
    EXPECT_EQ(streams.output, "");
    EXPECT_NE(file_text(folder.path() / "sorvel-words.txt"), "<missing>");
    return std::make_unique<FakeSynthesiser>();
  };
  ASSERT_TRUE(run_voice_process(folder.path(), maker, streams));
  EXPECT_EQ(streams.output, count_of(0) + frame_of_halves(10));
  ASSERT_TRUE(given);
  const std::string base = path_to_utf8(folder.path()) + "/";
  EXPECT_EQ(given->model, base + "model.onnx");
  EXPECT_EQ(given->voices, base + "voices.bin");
  EXPECT_EQ(given->tokens, base + "tokens.txt");
  EXPECT_EQ(given->lexicon, base + "lexicon-us-en.txt," + base + "sorvel-words.txt");
  EXPECT_GE(given->threads, 1);
  EXPECT_LE(given->threads, 8);
}

TEST(VoiceProcess, StartFailuresEndTheChildBeforeReady) {
  TempFolder folder("voice-process");
  MemoryStreams streams;
  bool made = false;
  auto maker = [&](const SynthesiserFiles&) -> Result<std::unique_ptr<SpeechSynthesiser>> {
    made = true;
    return fail("The voice model could not be loaded.");
  };
  EXPECT_EQ(run_voice_process(folder.path(), maker, streams).error(),
            "Cannot read the word list (entity not found)");
  EXPECT_FALSE(made);
  put_file(folder.path() / "lexicon-us-en.txt", "hello h ə l ˈ O\n");
  EXPECT_EQ(run_voice_process(folder.path(), maker, streams).error(), "The voice model could not be loaded.");
  EXPECT_EQ(streams.output, "");
  EXPECT_EQ(voice_model_path(std::string("C:\\voice\0x", 10), "model.onnx").error(),
            "Bad voice folder name.");
}

}  // namespace
}  // namespace sorvel::testing

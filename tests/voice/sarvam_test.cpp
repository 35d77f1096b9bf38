#include "voice/sarvam.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base64.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/scripted_messages_server.h"

namespace sorvel::testing {
namespace {

void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xffff));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string chunk(std::string_view id, std::string_view data,
                  std::optional<std::uint32_t> size = std::nullopt) {
  std::string out(id);
  put_u32(out, size.value_or(static_cast<std::uint32_t>(data.size())));
  out += data;
  if (data.size() % 2 == 1 && !size) out += '\0';
  return out;
}

std::string fmt_chunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  std::string d;
  put_u16(d, 1);
  put_u16(d, channels);
  put_u32(d, rate);
  put_u32(d, rate * channels * bits / 8);
  put_u16(d, static_cast<std::uint16_t>(channels * bits / 8));
  put_u16(d, bits);
  return chunk("fmt ", d);
}

std::string pcm(const std::vector<std::int16_t>& samples) {
  std::string d;
  for (std::int16_t s : samples) put_u16(d, static_cast<std::uint16_t>(s));
  return d;
}

std::string riff(const std::string& chunks) {
  std::string out = "RIFF";
  put_u32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  return out + "WAVE" + chunks;
}

std::string wav(const std::vector<std::int16_t>& samples, std::uint32_t rate = 24000,
                std::uint16_t channels = 1) {
  return riff(fmt_chunk(channels, rate, 16) + chunk("data", pcm(samples)));
}

TEST(WavSamples, ReadsTheChunksAsTheyCome) {
  const std::vector<std::int16_t> three = {0, 16384, -32768};
  const std::vector<float> expected = {0.0f, 0.5f, -1.0f};
  EXPECT_EQ(*read_wav_samples(wav(three)), expected);
  // An odd-sized chunk first: its pad byte is skipped.
  EXPECT_EQ(
      *read_wav_samples(riff(chunk("LIST", "abc") + fmt_chunk(1, 24000, 16) + chunk("data", pcm(three)))),
      expected);
  // Stereo gives its left channel.
  EXPECT_EQ(*read_wav_samples(wav({100, -5, 16384, -5, 3}, 24000, 2)),
            (std::vector<float>{100 / 32768.0f, 0.5f, 3 / 32768.0f}));
  // A data size past the end of the file uses the bytes that are there.
  EXPECT_EQ(*read_wav_samples(riff(fmt_chunk(1, 24000, 16) + chunk("data", pcm(three) + "x", 1000))),
            expected);
  EXPECT_EQ(read_wav_samples(wav(std::vector<std::int16_t>(22050, 1000), 22050))->size(), 24000u);
  EXPECT_EQ(read_wav_samples(wav(std::vector<std::int16_t>(16000, 1000), 16000))->size(), 24000u);

  const std::string broken[] = {
      "",
      "RIFF\x04\x00\x00\x00WAVE",
      riff(fmt_chunk(1, 24000, 8) + chunk("data", pcm(three))),
      riff(fmt_chunk(1, 24000, 24) + chunk("data", pcm(three))),
      riff(chunk("data", pcm(three)) + fmt_chunk(1, 24000, 16)),
      riff(fmt_chunk(0, 24000, 16) + chunk("data", pcm(three))),
      riff(fmt_chunk(1, 0, 16) + chunk("data", pcm(three))),
      riff(fmt_chunk(1, 24000, 16)),
      riff(chunk("fmt ", "short")),
      wav(std::vector<std::int16_t>(1000, 1), 1),  // would resample to 24 million samples
      "RIFX" + wav(three).substr(4),
  };
  for (const std::string& file : broken) EXPECT_FALSE(read_wav_samples(file)) << file.size();
}

TEST(WavSamples, ResamplingReadsBetweenNeighbours) {
  const std::vector<float> s = {0.0f, 1.0f, 0.5f};
  EXPECT_EQ(resample_linear(s, 0.5, 6), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}));
  EXPECT_EQ(resample_linear(s, 2.0, 3), (std::vector<float>{0.0f, 0.5f, 0.0f}));
  EXPECT_EQ(to_mono_f32(std::vector<std::int16_t>{1, 2, 3, 4, 5}, 2).size(), 3u);
}

class SarvamTest : public ::testing::Test {
 protected:
  SarvamTest()
      : address("SORVEL_SARVAM_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())),
        key("SARVAM_API_KEY", "test-key"),
        private_mode("SORVEL_PRIVATE", std::nullopt) {}

  Result<std::vector<float>> say(std::string_view sentence, bool boy = false) {
    return sarvam_text_to_speech(SarvamVoice{fake, boy}, sentence);
  }

  ScriptedMessagesServer server;
  HostEnv address;
  HostEnv key;
  HostEnv private_mode;
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
};

std::string audios(const std::vector<std::string>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& f : files) list.push_back(base64_encode(f));
  return nlohmann::json{{"audios", list}}.dump();
}

TEST_F(SarvamTest, TheRequestAsTheServiceReadsIt) {
  const std::string bengali_3000 = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "ক";
    return s;
  }();
  const struct {
    bool boy;
    std::string sentence;
    const char* speaker;
    std::size_t characters;
  } cases[] = {{true, "আমি ভালো আছি।", "shubh", 13},
               {false, "আমি ভালো আছি।", "priya", 13},
               {false, bengali_3000, "priya", 2500}};
  for (const auto& c : cases) {
    server.push(Script::answer(200, audios({wav({1})})));
    ASSERT_TRUE(say(c.sentence, c.boy));
    const RecordedRequest r = server.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/text-to-speech");
    const std::string text = c.characters == 2500 ? bengali_3000.substr(0, 2500 * 3) : c.sentence;
    EXPECT_EQ(r.body.dump(), nlohmann::ordered_json({{"language_code", "bn-IN"},
                                                     {"model", "bulbul:v3"},
                                                     {"output_audio_codec", "wav"},
                                                     {"speaker", c.speaker},
                                                     {"speech_sample_rate", 24000},
                                                     {"text", text}})
                                 .dump());
    bool key_sent = false, type_sent = false;
    for (const auto& [name, value] : r.headers) {
      key_sent = key_sent || (name == "api-subscription-key" && value == "test-key");
      type_sent = type_sent || (name == "content-type" && value == "application/json");
    }
    EXPECT_TRUE(key_sent);
    EXPECT_TRUE(type_sent);
  }
  EXPECT_EQ(sarvam_speech_request(true, "x"),
            R"({"language_code":"bn-IN","model":"bulbul:v3","output_audio_codec":"wav","speaker":"shubh",)"
            R"("speech_sample_rate":24000,"text":"x"})");
}

TEST_F(SarvamTest, AnswersAndTheirFailures) {
  const struct {
    Script script;
    std::optional<std::size_t> samples;  // none: the sentence fails
  } cases[] = {
      {Script::answer(200, audios({wav({1, 2, 3}), wav({4})})), 4},
      {Script::answer(200, audios({})), 0},
      {Script::answer(200, audios({wav(std::vector<std::int16_t>(22050, 9), 22050)})), 24000},
      {Script::answer(200, R"({"other":[]})"), std::nullopt},
      {Script::answer(200, R"({"audios":"no"})"), std::nullopt},
      {Script::answer(200, R"({"audios":[1]})"), std::nullopt},
      {Script::answer(200, R"({"audios":["not base64!"]})"), std::nullopt},
      {Script::answer(200, audios({"RIFF but not a wav"})), std::nullopt},
      {Script::answer(200, "not json"), std::nullopt},
      {Script::answer(200, std::string(129, '[') + std::string(129, ']')), std::nullopt},
      {Script::answer(200, std::string(20'000'001, ' ')), std::nullopt},
      {Script::answer(401, "{}"), std::nullopt},
      {Script::answer(402, "{}"), std::nullopt},
      {Script::answer(403, "{}"), std::nullopt},
      {Script::answer(429, "{}"), std::nullopt},
      {Script::answer(500, "{}"), std::nullopt},
      {Script::close_at_once(), std::nullopt},
  };
  for (const auto& c : cases) {
    server.push(c.script);
    auto samples = say("আমি।");
    EXPECT_EQ(static_cast<bool>(samples), c.samples.has_value())
        << c.script.status << " " << c.script.body.size();
    if (samples && c.samples) {
      EXPECT_EQ(samples->size(), *c.samples);
    }
  }
}

TEST_F(SarvamTest, NothingIsSentWithoutAKeyInPrivateModeOrToAPlainAddress) {
  {
    HostEnv on("SORVEL_PRIVATE", "on");
    EXPECT_EQ(say("আমি।"), std::vector<float>{});
  }
  {
    HostEnv none("SARVAM_API_KEY", std::nullopt);
    EXPECT_EQ(say("আমি।"), std::vector<float>{});
  }
  {
    HostEnv bad("SARVAM_API_KEY", "two\r\nlines");
    EXPECT_FALSE(say("আমি।"));
  }
  {
    HostEnv plain("SORVEL_SARVAM_ADDRESS", "http://example.com");
    EXPECT_FALSE(say("আমি।"));
  }
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace sorvel::testing

// The ears against a scripted whisper-server: a child launcher that records
// what it was asked to start, and the scripted HTTP server answering where
// that child would listen.
#include "voice/ears.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/scripted_child.h"
#include "support/scripted_messages_server.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "system/sockets.h"
#include "voice/pack.h"
#include "voice/sarvam.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::int16_t sample_at(const std::string& wav, std::size_t index) {
  const std::size_t at = 44 + 2 * index;
  return static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) |
                                   (static_cast<unsigned char>(wav[at + 1]) << 8));
}

TEST(WriteWav, SizesHeaderAndSamples) {
  const struct {
    std::size_t samples;
    std::size_t bytes;
  } sizes[] = {{0, 44 + 40000}, {8000, 44 + 40000}, {20000, 44 + 40000}, {30000, 44 + 60000}};
  for (const auto& c : sizes) {
    const std::string wav = write_wav(std::vector<float>(c.samples, 0.25f));
    ASSERT_EQ(wav.size(), c.bytes) << c.samples;
    EXPECT_EQ(u32_at(wav, 4), c.bytes - 8);
    EXPECT_EQ(u32_at(wav, 40), c.bytes - 44);
    // Padding past the clip is silence.
    EXPECT_EQ(sample_at(wav, (c.bytes - 44) / 2 - 1), c.samples >= 20000 ? 8191 : 0);
  }
  const std::string wav = write_wav(std::vector<float>{});
  const std::string header(
      "RIFF\x64\x9c\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00"
      "\x00\x7d\x00\x00\x02\x00\x10\x00"
      "data\x40\x9c\x00\x00",
      44);
  EXPECT_EQ(wav.substr(0, 44), header);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string clamped = write_wav(std::vector<float>{2.0f, -2.0f, 0.5f, -0.5f, nan, 1.0f, -1.0f});
  const std::int16_t expected[] = {32767, -32767, 16383, -16383, 0, 32767, -32767};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(sample_at(clamped, i), expected[i]) << i;
}

TEST(EarsBodies, ByteForByte) {
  const std::vector<float> clip(10, 0.0f);
  const std::string wav = write_wav(clip);
  const auto field = [](std::string_view boundary, std::string_view name, std::string_view value) {
    return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
           "\"\r\n\r\n" + std::string(value) + "\r\n";
  };
  const auto file_and_end = [&](std::string_view boundary) {
    return "--" + std::string(boundary) +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\nContent-Type: "
           "audio/wav\r\n\r\n" +
           wav + "\r\n--" + std::string(boundary) + "--\r\n";
  };
  const std::string w = "sorvel-sound-7f3a91c2";
  EXPECT_EQ(whisper_request_body(clip, "Sorvel", HearingLanguage::English),
            field(w, "response_format", "text") + field(w, "temperature", "0") +
                field(w, "prompt", "Sorvel") + file_and_end(w));
  for (HearingLanguage other : {HearingLanguage::Bangla, HearingLanguage::Auto}) {
    EXPECT_EQ(whisper_request_body(clip, "Sorvel", other), field(w, "response_format", "text") +
                                                               field(w, "temperature", "0") +
                                                               field(w, "prompt", "") + file_and_end(w));
  }
  const std::string s = "sorvel-sarvam-41c8e0d7";
  const struct {
    HearingLanguage language;
    const char* code;
  } codes[] = {{HearingLanguage::English, "en-IN"},
               {HearingLanguage::Bangla, "bn-IN"},
               {HearingLanguage::Auto, "unknown"}};
  for (const auto& c : codes) {
    EXPECT_EQ(sarvam_request_body(clip, c.language), field(s, "model", "saaras:v4") +
                                                         field(s, "mode", "transcribe") +
                                                         field(s, "language_code", c.code) + file_and_end(s));
  }
}

TEST(EarsCancel, CancelledClipForgetsEveryNumberUpToIt) {
  EarsCancelList list;
  list.numbers = {1, 3, 4, 9};
  EXPECT_TRUE(take_cancelled(list, 4));
  EXPECT_EQ(list.numbers, std::vector<std::uint64_t>{9});
  EXPECT_FALSE(take_cancelled(list, 5));
  EXPECT_EQ(list.numbers, std::vector<std::uint64_t>{9});
}

// A port where nobody listens: bound by us a moment ago and closed.
std::uint16_t closed_port() {
  auto listener = listen_loopback();
  const std::uint16_t port = (*listener)->port();
  (*listener)->close();
  return port;
}

class EarsTest : public ::testing::Test {
 protected:
  EarsTest() {
    fake->local_dir = local.path();
    fake->roaming_dir = roaming.path();
    folder = *whisper_folder(*fake);
    std::filesystem::create_directories(folder);
    write_model(folder / "ggml-base.en.bin");
    system.start_child = children.starter();
    system.free_port = [this] { return std::optional<std::uint16_t>(port); };
    system.processors = [this] { return processors; };
    system.listener_owner = [this](std::uint16_t) { return owner; };
  }

  static void write_model(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary) << "lmgg model";
  }

  void choose(std::string_view key) {
    std::ofstream(roaming.path() / "settings.toml") << "hearing = \"" << key << "\"\n";
  }

  HearingRoute start() { return start_whisper_server(*fake, system, folder, server); }

  // The server answers every health check and clip from here on.
  void serve_healthy(std::size_t answers = 8) {
    for (std::size_t i = 0; i < answers; ++i) scripted.push(Script::answer(200, "heard"));
  }

  TempFolder local{"ears-local"};
  TempFolder roaming{"ears-roaming"};
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::filesystem::path folder;
  ScriptedMessagesServer scripted;
  ChildScript children;
  EarsSystem system;
  std::uint16_t port = scripted.port();
  unsigned processors = 3;
  std::optional<std::uint32_t> owner;
  std::optional<WhisperServer> server;
  HostEnv no_private{"SORVEL_PRIVATE", std::nullopt};
  HostEnv no_key{"SARVAM_API_KEY", std::nullopt};
  HostEnv no_hearing{"SORVEL_HEARING", std::nullopt};
};

TEST_F(EarsTest, ArgumentsForEachProcessorCountAndLanguage) {
  std::filesystem::path own = local.path() / "own model.bin";
  write_model(own);
  std::ofstream(roaming.path() / "hearing-models.txt")
      << "Mine\tbn\t" << path_to_utf8(own) << "\nAll\tauto\t" << path_to_utf8(own) << "\n";
  const struct {
    const char* key;
    unsigned processors;
    std::filesystem::path model;
    const char* threads;
    const char* language;
  } cases[] = {
      {"english", 0, folder / "ggml-base.en.bin", "4", "en"},
      {"english", 3, folder / "ggml-base.en.bin", "3", "en"},
      {"english", 16, folder / "ggml-base.en.bin", "8", "en"},
      {"own-mine", 3, own, "3", "bn"},
      {"own-all", 3, own, "3", "auto"},
  };
  for (const auto& c : cases) {
    server.reset();
    choose(c.key);
    processors = c.processors;
    scripted.push(Script::answer(200, ""));
    HearingRoute route = start();
    ASSERT_TRUE(route) << route.error();
    ASSERT_TRUE(std::holds_alternative<LocalRoute>(*route));
    const ChildCommand command = children.commands().back();
    EXPECT_EQ(command.program, folder / "whisper-server.exe");
    EXPECT_EQ(command.folder, folder);
    EXPECT_EQ(command.input, ChildStream::Nowhere);
    EXPECT_EQ(command.output, ChildStream::Nowhere);
    EXPECT_EQ(command.error, ChildStream::Nowhere);
    EXPECT_EQ(command.args,
              (std::vector<std::string>{"--model", path_to_utf8(c.model), "--host", "127.0.0.1", "--port",
                                        std::to_string(port), "--threads", c.threads, "--language",
                                        c.language, "--no-timestamps", "--no-gpu"}))
        << c.key << " " << c.processors;
  }
}

TEST_F(EarsTest, KeptRestartedAndStoppedWithTheChoice) {
  serve_healthy();
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  EXPECT_EQ(children.starts(), 1u);  // same model and language: kept

  write_model(folder / "ggml-large-v3-turbo-q5_0.bin");
  choose("turbo");
  ASSERT_TRUE(start());
  ASSERT_EQ(children.starts(), 2u);
  EXPECT_TRUE(children.record(0).dropped);
  EXPECT_EQ(children.commands()[1].args[1], path_to_utf8(folder / "ggml-large-v3-turbo-q5_0.bin"));

  HostEnv key("SARVAM_API_KEY", "test-key");
  choose("sarvam");
  HearingRoute route = start();
  ASSERT_TRUE(route);
  EXPECT_TRUE(std::holds_alternative<CloudRoute>(*route));
  EXPECT_FALSE(server);
  EXPECT_TRUE(children.record(1).dropped);
  EXPECT_EQ(children.starts(), 2u);
}

TEST_F(EarsTest, FailedStartsEndTheChildWithOneSentence) {
  const auto ears_broke = fail("My ears stopped working. Try again.");
  // Ended while loading: no waiting out the 30 s.
  port = closed_port();
  fake->on_sleep = [&](Duration) { children.kill_newest(); };
  EXPECT_EQ(start(), ears_broke);
  EXPECT_LE(fake->sleeps.size(), 2u);
  EXPECT_TRUE(children.record(0).dropped);
  EXPECT_FALSE(server);

  // Never healthy: 30 s of polls every 30 ms on the clock, then given up.
  fake->on_sleep = nullptr;
  fake->sleeps.clear();
  EXPECT_EQ(start(), ears_broke);
  EXPECT_GE(fake->sleeps.size(), 1000u);
  EXPECT_LE(fake->sleeps.size(), 1002u);
  for (Duration d : fake->sleeps) EXPECT_EQ(d, 30ms);
  EXPECT_TRUE(children.record(1).dropped);

  // Another process owns the port: its answers do not count.
  port = scripted.port();
  owner = 77;
  fake->sleeps.clear();
  fake->clock_step = 1s;
  serve_healthy(40);
  EXPECT_EQ(start(), ears_broke);
  EXPECT_TRUE(children.record(2).dropped);
  EXPECT_FALSE(server);

  // No free port, and a program that cannot start.
  system.free_port = [] { return std::optional<std::uint16_t>(); };
  EXPECT_EQ(start(), ears_broke);
  system.free_port = [this] { return std::optional<std::uint16_t>(port); };
  ChildPlan fails;
  fails.start_fails = true;
  children.plans.push_back(fails);
  EXPECT_EQ(start(), ears_broke);
  EXPECT_EQ(children.starts(), 3u);
}

TEST_F(EarsTest, NotReadyModels) {
  std::filesystem::remove(folder / "ggml-base.en.bin");
  EXPECT_EQ(start(), fail("The speech model you chose is not ready. Choose one in Settings, Voice."));
  choose("sarvam");
  EXPECT_EQ(start(), fail("The speech model you chose is not ready. Choose one in Settings, Voice."));
  HostEnv key("SARVAM_API_KEY", "test-key");
  HostEnv on("SORVEL_PRIVATE", "on");
  EXPECT_EQ(start(), fail("Private mode is on, so nothing may leave this PC. Use the local model, or turn "
                          "private mode off."));
  EXPECT_EQ(children.starts(), 0u);
  EXPECT_TRUE(scripted.requests().empty());
}

TEST_F(EarsTest, RunHearsClipsInOrder) {
  scripted.push(Script::answer(200, ""));       // health
  scripted.push(Script::answer(200, "hello"));  // clip 2
  scripted.push(Script::answer(500, "no"));     // clip 3: the server is dropped
  scripted.push(Script::answer(200, ""));       // a fresh server's health
  scripted.push(Script::answer(200, "again"));  // clip 4
  auto [tx, rx] = make_channel<EarsRequest>();
  auto [reply_tx, reply_rx] = make_channel<EarsReply>();
  EarsCancelList cancelled;
  cancelled.numbers = {1};
  tx.send(EarsRequest{});  // get ready: no reply
  tx.send(EarsRequest{HeardClip{{0.1f}, 1}, "p"});
  tx.send(EarsRequest{HeardClip{{0.2f}, 2}, "Sorvel"});
  tx.send(EarsRequest{HeardClip{{0.3f}, 3}, "p"});
  tx.send(EarsRequest{HeardClip{{0.4f}, 4}, "p"});
  tx.reset();
  std::thread ears([&] { run_ears(fake, system, folder, rx, reply_tx, cancelled); });

  const std::pair<std::uint64_t, Result<std::string>> expected[] = {
      {1, std::string()},
      {2, std::string("hello")},
      {3, fail("My ears stopped working. Try again.")},
      {4, std::string("again")},
  };
  for (const auto& [number, text] : expected) {
    std::optional<EarsReply> reply = reply_rx.recv();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->number, number);
    EXPECT_EQ(reply->text, text) << number;
  }
  ears.join();
  reply_tx.reset();
  EXPECT_FALSE(reply_rx.recv());
  ASSERT_EQ(children.starts(), 2u);
  EXPECT_TRUE(children.record(0).dropped);
  EXPECT_TRUE(children.record(1).dropped);  // ended with the worker

  const std::vector<RecordedRequest> requests = scripted.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/inference");
  EXPECT_EQ(requests[1].raw_body,
            whisper_request_body(std::vector<float>{0.2f}, "Sorvel", HearingLanguage::English));
  bool typed = false;
  for (const auto& [name, value] : requests[1].headers)
    typed =
        typed || (name == "content-type" && value == "multipart/form-data; boundary=sorvel-sound-7f3a91c2");
  EXPECT_TRUE(typed);
}

class SarvamHearingTest : public EarsTest {
 protected:
  Result<std::string> hear() {
    return sarvam_speech_to_text(*fake, HeardClip{{0.5f}, 7}, HearingLanguage::Auto);
  }

  HostEnv address{"SORVEL_SARVAM_ADDRESS", "http://127.0.0.1:" + std::to_string(scripted.port())};
};

TEST_F(SarvamHearingTest, AnswersBecomeTextOrSentences) {
  HostEnv key("SARVAM_API_KEY", "test-key");
  const struct {
    Script script;
    Result<std::string> heard;
  } cases[] = {
      {Script::answer(401, ""), fail("Sarvam does not accept the key.")},
      {Script::answer(403, ""), fail("Sarvam does not accept the key.")},
      {Script::answer(402, ""), fail("Your Sarvam credits are used up.")},
      {Script::answer(429, ""), fail("Sarvam is busy. Try again in a moment.")},
      {Script::answer(500, ""), fail("Sarvam did not answer. Try again.")},
      {Script::answer(200, R"({"transcript":"নমস্কার"})"), std::string("নমস্কার")},
      {Script::answer(200, R"({"transcript":""})"), std::string()},
      {Script::answer(200, R"({"request_id":"x"})"), fail("Sarvam's answer was broken.")},
      {Script::answer(200, R"({"transcript":5})"), fail("Sarvam's answer was broken.")},
      {Script::answer(200, R"({"transcript":)"), fail("Sarvam's answer was broken.")},
      {Script::answer(200, std::string(129, '[') + std::string(129, ']')),
       fail("Sarvam's answer was broken.")},
      {Script::answer(200, std::string(10 * 1024 * 1024 + 1, ' ')), fail("Sarvam's answer broke off.")},
      {Script::close_at_once(), fail("Sarvam cannot be reached. Is the internet on?")},
  };
  for (const auto& c : cases) scripted.push(c.script);
  for (const auto& c : cases) EXPECT_EQ(hear(), c.heard);

  const RecordedRequest first = scripted.requests().front();
  EXPECT_EQ(first.target, "/speech-to-text");
  EXPECT_EQ(first.raw_body, sarvam_request_body(std::vector<float>{0.5f}, HearingLanguage::Auto));
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"api-subscription-key", "test-key"},
      {"content-type", "multipart/form-data; boundary=sorvel-sarvam-41c8e0d7"}};
  for (const auto& header : wanted)
    EXPECT_NE(std::find(first.headers.begin(), first.headers.end(), header), first.headers.end())
        << header.first;
}

TEST_F(SarvamHearingTest, NothingLeavesWithoutLeave) {
  {
    HostEnv on("SORVEL_PRIVATE", "on");
    HostEnv key("SARVAM_API_KEY", "test-key");
    EXPECT_EQ(hear(),
              fail("Private mode is on, so nothing may leave this PC. Use the local model, or turn private "
                   "mode off."));
  }
  EXPECT_EQ(hear(), fail("Add your Sarvam key first, in Settings, Voice."));
  {
    HostEnv key("SARVAM_API_KEY", "two\x01words");
    EXPECT_EQ(hear(), fail("Sarvam does not accept the key."));
  }
  {
    HostEnv key("SARVAM_API_KEY", "test-key");
    HostEnv far("SORVEL_SARVAM_ADDRESS", "http://example.com");
    EXPECT_EQ(hear(), fail("The Sarvam address in my settings must begin with https://."));
  }
  EXPECT_EQ(scripted.connections(), 0u);
}

}  // namespace
}  // namespace sorvel::testing

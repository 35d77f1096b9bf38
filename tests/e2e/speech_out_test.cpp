// The speech output thread in-process with sorvel.exe voice-process as its
// child, our stand-in speech library and the real Speaker; and Sarvam's
// text-to-speech through WinHTTP against the scripted server.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base64.h"
#include "support/file_text.h"
#include "support/scripted_messages_server.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "voice/speech_out.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;

constexpr char test_lexicon[] =
    "hello h ə l ˈ O\nthere ð ˈ ɛ ɹ\nanswernull n\nanswerlong l\nanswerexit e\nanswerhang h\n";

template <class F>
bool eventually(F condition, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class SpeechOutWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(testing::beside_this_program(L"standin_sherpa.dll"),
                  folder.path() / L"sherpa-onnx-c-api.dll");
    ASSERT_TRUE(write_file_flushed(folder.path() / L"lexicon-us-en.txt", test_lexicon));
    ASSERT_TRUE(write_file_flushed(folder.path() / L"model.onnx", "model"));
    auto speaker = platform->start_audio_output();
    ASSERT_NE(speaker, nullptr);
    queue = new_speech_queue(platform, std::shared_ptr<Speaker>(std::move(speaker)));
  }

  SpeechWorker worker(std::chrono::milliseconds limit = 60s) {
    SpeechWorker w;
    w.local.program_path = testing::beside_this_program(L"sorvel.exe");
    w.local.voice_folder = folder.path();
    w.local.platform = platform;
    w.local.guard = std::make_shared<VoiceChildGuard>(limit);
    w.sarvam = SarvamVoice{platform, false};
    w.queue = queue;
    return w;
  }

  bool failed() {
    std::lock_guard g(queue->lock);
    return queue->voice_failed;
  }
  std::string texts() { return file_text(folder.path() / L"tts-texts.txt"); }

  testing::TempFolder folder{"speech-out"};
  PlatformPtr platform = make_windows_platform();
  std::shared_ptr<SpeechQueue> queue;
};

TEST_F(SpeechOutWineTest, SpeechReachesTheSynthesiserAndPlaysToTheEnd) {
  SpeechOutThread thread(worker());
  queue_words(*queue, "Hello there. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return texts() == "3 1\thello there.\n"; })) << texts();
  EXPECT_TRUE(eventually([&] { return !is_speaking(*queue); }));
  EXPECT_FALSE(failed());
  thread.stop();
}

TEST_F(SpeechOutWineTest, AChildThatEndsIsStartedOnceMore) {
  SpeechOutThread thread(worker());
  queue_words(*queue, "answerexit. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return texts() == "3 1\tanswerexit.\n3 1\tanswerexit.\n"; })) << texts();
  EXPECT_TRUE(eventually([&] { return !is_speaking(*queue); }));
  EXPECT_FALSE(failed());
  queue_words(*queue, "answerlong. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return failed(); }));  // over two minutes, twice
}

TEST_F(SpeechOutWineTest, AHungSynthesiserIsEndedAndShutDownDoesNotWait) {
  SpeechOutThread thread(worker(2s));
  queue_words(*queue, "answerhang. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return failed(); }));
  queue_words(*queue, "answerhang there. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return texts().ends_with("answerhang there.\n"); }));
  const auto before = std::chrono::steady_clock::now();
  thread.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(SpeechOutWineTest, AMissingProgramIsALostVoice) {
  SpeechWorker w = worker();
  w.local.program_path = folder.path() / L"missing.exe";
  SpeechOutThread thread(std::move(w));
  warm_up_voice(*queue);
  ASSERT_TRUE(eventually([&] { return failed(); }));
}

TEST(SarvamWineTest, SpeechComesThroughWinHttp) {
  testing::ScriptedMessagesServer server;
  std::string wav = "RIFF";
  const auto u32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  wav += u32(36 + 4) + "WAVE" + "fmt " + u32(16) + std::string("\x01\x00\x01\x00", 4) + u32(24000) +
         u32(48000) + std::string("\x02\x00\x10\x00", 4) + "data" + u32(4) +
         std::string("\x00\x40\x00\xc0", 4);
  server.push(testing::Script::answer(200, nlohmann::json{{"audios", {base64_encode(wav)}}}.dump()));
  testing::ScopedEnv address("SORVEL_SARVAM_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port()));
  testing::ScopedEnv key("SARVAM_API_KEY", "wine-key");
  testing::ScopedEnv quiet("SORVEL_PRIVATE", std::nullopt);
  auto samples = sarvam_text_to_speech(SarvamVoice{make_windows_platform(), true}, "আমি।");
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(*samples, (std::vector<float>{0.5f, -0.5f}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/text-to-speech");
  EXPECT_EQ(server.requests()[0].body["speaker"], "shubh");
}

}  // namespace
}  // namespace sorvel

#include "voice/speech_out.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_platform.h"
#include "support/scripted_child.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class RecordingSpeaker : public Speaker {
 public:
  void push(const std::vector<float>& samples) override {
    std::lock_guard g(lock);
    pushed.push_back(samples);
  }
  void clear() override {}
  bool is_playing() const override { return false; }
  std::vector<std::vector<float>> taken() {
    std::lock_guard g(lock);
    return pushed;
  }
  std::mutex lock;
  std::vector<std::vector<float>> pushed;
};

// A reply frame of `count` samples, sample i being i (as 16-bit values).
std::string pcm_frame(std::uint32_t count) {
  std::string out;
  const std::uint32_t bytes = count * 2;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bytes >> shift) & 0xff);
  for (std::uint32_t i = 0; i < count; ++i) {
    out += static_cast<char>(i & 0xff);
    out += static_cast<char>((i >> 8) & 0xff);
  }
  return out;
}

std::string count_only(std::uint32_t bytes) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bytes >> shift) & 0xff);
  return out;
}

// Answers each line with one sample per byte of its text.
ChildPlan speaking_child() {
  ChildPlan plan;
  plan.answer_line = [](const std::string& line) {
    return pcm_frame(static_cast<std::uint32_t>(line.size() - line.find('\t') - 1));
  };
  return plan;
}

class SpeechOutTest : public ::testing::Test {
 protected:
  SpeechOutTest() { script.default_plan = speaking_child(); }

  SpeechWorker worker(bool boy = false, std::chrono::milliseconds limit = 60s) {
    SpeechWorker w;
    w.local.program_path = "sorvel.exe";
    w.local.voice_folder = "voice";
    w.local.platform = fake;
    w.local.boy = boy;
    w.local.start_child = script.starter();
    w.local.guard = std::make_shared<VoiceChildGuard>(limit);
    w.sarvam = SarvamVoice{fake, boy};
    w.queue = queue;
    w.sarvam_speech = [this](const SarvamVoice&, std::string_view sentence) -> Result<std::vector<float>> {
      std::lock_guard g(sarvam_lock);
      sarvam_asked.emplace_back(sentence);
      if (sarvam_answer) return sarvam_answer(sentence);
      return std::vector<float>{0.25f};
    };
    return w;
  }

  // Waits (generously) until the condition holds.
  template <class F>
  bool eventually(F condition) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return condition();
  }

  bool failed() {
    std::lock_guard g(queue->lock);
    return queue->voice_failed;
  }

  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<RecordingSpeaker> speaker = std::make_shared<RecordingSpeaker>();
  std::shared_ptr<SpeechQueue> queue = new_speech_queue(fake, speaker);
  ChildScript script;
  std::mutex sarvam_lock;
  std::vector<std::string> sarvam_asked;
  std::function<Result<std::vector<float>>(std::string_view)> sarvam_answer;
};

TEST(VoiceRequestLine, NamesTheVoiceAndKeepsTheTextOnOneLine) {
  EXPECT_EQ(voice_request_line(true, "Hello there."), "16 0.86956525\tHello there.\n");
  EXPECT_EQ(voice_request_line(false, "Hello there."), "3 1\tHello there.\n");
  EXPECT_EQ(voice_request_line(false, "a\tb\nc\rd"), "3 1\ta b c d\n");
}

TEST(VoiceRequestLine, TheBoyVoiceIsSpedUp) {
  EXPECT_EQ(speed_up(std::vector<float>(115, 0.5f)).size(), 100u);
  EXPECT_EQ(speed_up(std::vector<float>(1000, 0.5f)).size(), 869u);
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  const std::vector<float> fast = speed_up(ramp);
  for (std::size_t i : {0u, 1u, 2u, 7u, 500u, 868u}) {
    const double p = static_cast<double>(i) * 1.149999976158142;
    const auto k = static_cast<std::size_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(k));
    const float a = ramp[k];
    const float b = k + 1 < ramp.size() ? ramp[k + 1] : a;
    EXPECT_EQ(fast[i], a + (b - a) * f) << i;
  }
  EXPECT_TRUE(speed_up({}).empty());
}

TEST_F(SpeechOutTest, FramesUpToTwoMinutesAreRead) {
  const struct {
    std::string frame;
    bool read;
  } cases[] = {
      {pcm_frame(2880000), true},
      {count_only(5760001), false},
      {count_only(0), true},
      {count_only(4) + "ab", false},  // the output ends inside the frame
      {"\x01", false},
  };
  for (const auto& c : cases) {
    ChildPlan plan;
    plan.greeting = c.frame;
    script.plans.push_back(plan);
    auto child = script.starter()(ChildCommand{});
    ASSERT_TRUE(child);
    VoiceChildGuard guard(60s);
    auto samples = read_voice_frame(**child, guard);
    EXPECT_EQ(static_cast<bool>(samples), c.read) << c.frame.size();
    if (!samples) {
      EXPECT_EQ(samples.error(), "My voice stopped.");
    }
  }
  ChildPlan plan;
  plan.greeting = pcm_frame(3);
  script.plans.push_back(plan);
  auto child = script.starter()(ChildCommand{});
  VoiceChildGuard guard(60s);
  EXPECT_EQ(*read_voice_frame(**child, guard), (std::vector<float>{0.0f, 1 / 32768.0f, 2 / 32768.0f}));
}

TEST_F(SpeechOutTest, SentencesAreSpokenInTurnByOneChild) {
  SpeechOutThread thread(worker(false));
  queue_words(*queue, "Hello there. How are you\tfriend? Fine. ");
  end_words(*queue);
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 3; }));
  EXPECT_EQ(speaker->taken()[0].size(), 12u);
  EXPECT_EQ(speaker->taken()[1].size(), 19u);
  EXPECT_EQ(speaker->taken()[2].size(), 5u);
  ASSERT_EQ(script.starts(), 1u);
  const ChildRecord record = script.record(0);
  EXPECT_EQ(record.command.args, (std::vector<std::string>{"voice-process", "voice"}));
  EXPECT_EQ(record.command.input, ChildStream::Piped);
  EXPECT_EQ(record.command.error, ChildStream::Nowhere);
  EXPECT_EQ(record.lines_read,
            (std::vector<std::string>{"3 1\tHello there.", "3 1\tHow are you friend?", "3 1\tFine."}));
  EXPECT_TRUE(eventually([&] { return !is_speaking(*queue); }));
  thread.stop();
  EXPECT_TRUE(script.record(0).dropped);
}

TEST_F(SpeechOutTest, TheBoyVoiceAsksForItsSpeedAndIsSpedUp) {
  SpeechOutThread thread(worker(true));
  queue_words(*queue, std::string(115, 'a') + ". ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(speaker->taken()[0].size(), 100u);  // 116 samples read, 115 of them the text
  EXPECT_TRUE(script.record(0).lines_read[0].starts_with("16 0.86956525\t"));
}

TEST_F(SpeechOutTest, ABrokenChildIsStartedOnceMoreThenTheVoiceIsLost) {
  ChildPlan dies = speaking_child();
  dies.answers_before_death = 0;
  script.plans = {dies, speaking_child()};
  SpeechOutThread thread(worker());
  queue_words(*queue, "First one. ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(script.starts(), 2u);
  EXPECT_TRUE(script.record(0).dropped);
  EXPECT_FALSE(failed());

  script.kill_newest();
  script.plans = {dies};
  queue_words(*queue, "Second one. Third one. ");
  ASSERT_TRUE(eventually([&] { return failed(); }));
  EXPECT_EQ(script.starts(), 3u);
  EXPECT_EQ(speaker->taken().size(), 1u);
  std::lock_guard g(queue->lock);
  EXPECT_TRUE(queue->sentences.empty());
}

TEST_F(SpeechOutTest, AnOverlongFrameCountsAsABrokenChild) {
  ChildPlan huge;
  huge.answer_line = [](const std::string&) { return count_only(5760001); };
  script.plans = {huge};
  SpeechOutThread thread(worker());
  queue_words(*queue, "Say it. ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(script.starts(), 2u);
}

TEST_F(SpeechOutTest, AChildThatNeverAnswersIsEndedAfterTheFrameLimit) {
  ChildPlan hangs = speaking_child();
  hangs.hangs_on = [](const std::string&) { return true; };
  script.plans = {hangs};
  SpeechOutThread thread(worker(false, 300ms));
  queue_words(*queue, "Hello. ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(script.starts(), 2u);
  EXPECT_FALSE(failed());

  script.default_plan = hangs;
  script.kill_newest();
  queue_words(*queue, "Again. ");
  ASSERT_TRUE(eventually([&] { return failed(); }));
}

TEST_F(SpeechOutTest, StoppingOverAHungChildReturnsAtOnce) {
  script.default_plan.hangs_on = [](const std::string&) { return true; };
  SpeechOutThread thread(worker());
  queue_words(*queue, "Hello. ");
  ASSERT_TRUE(eventually([&] { return script.starts() == 1 && !script.record(0).lines_read.empty(); }));
  const auto before = std::chrono::steady_clock::now();
  thread.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_TRUE(script.record(script.starts() - 1).dropped);
}

TEST_F(SpeechOutTest, BengaliGoesToSarvamAndAnEmptyAnswerIsNoFailure) {
  sarvam_answer = [](std::string_view) { return std::vector<float>{}; };
  SpeechOutThread thread(worker());
  queue_words(*queue, "আমি ভালো আছি। Hello. ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  {
    std::lock_guard g(sarvam_lock);
    EXPECT_EQ(sarvam_asked, (std::vector<std::string>{"আমি ভালো আছি।"}));
  }
  EXPECT_FALSE(failed());
  EXPECT_EQ(script.record(0).lines_read, (std::vector<std::string>{"3 1\tHello."}));

  sarvam_answer = [](std::string_view) -> Result<std::vector<float>> { return fail("status 429"); };
  queue_words(*queue, "আবার। ");
  ASSERT_TRUE(eventually([&] { return failed(); }));
}

TEST_F(SpeechOutTest, AStopWhileSamplesAreMadeWins) {
  sarvam_answer = [this](std::string_view) {
    stop_speaking(*queue);
    return std::vector<float>{0.5f};
  };
  SpeechOutThread thread(worker());
  queue_words(*queue, "আমি। ");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard g(sarvam_lock);
    return sarvam_asked.size() == 1;
  }));
  queue_words(*queue, "Then this. ");
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(speaker->taken()[0].size(), 10u);  // only the English sentence played
}

TEST_F(SpeechOutTest, WarmUpStartsTheChildAheadAndAFailedStartIsALostVoice) {
  SpeechOutThread thread(worker());
  warm_up_voice(*queue);
  ASSERT_TRUE(eventually([&] { return script.starts() == 1; }));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(queue->lock);
    return !queue->warm_up;
  }));
  EXPECT_FALSE(failed());
  thread.stop();

  ChildScript broken;
  ChildPlan refuse;
  refuse.start_fails = true;
  broken.default_plan = refuse;
  SpeechWorker w = worker();
  w.local.start_child = broken.starter();
  SpeechOutThread second(std::move(w));
  {
    std::lock_guard g(queue->lock);
    queue->quit = false;
  }
  SpeechOutThread third;  // an empty handle stops nothing
  third.stop();
  queue_words(*queue, "Hello. ");
  ASSERT_TRUE(eventually([&] { return failed(); }));
}

TEST_F(SpeechOutTest, PendingTextWithAnEndMarkIsSpokenAfterAPause) {
  SpeechOutThread thread(worker());
  queue_words(*queue, "Almost done.");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(speaker->taken().empty());
  fake->advance(400ms);
  ASSERT_TRUE(eventually([&] { return speaker->taken().size() == 1; }));
  EXPECT_EQ(script.record(0).lines_read, (std::vector<std::string>{"3 1\tAlmost done."}));
}

}  // namespace
}  // namespace sorvel::testing

#include "voice/speech_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_platform.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class CountingSpeaker : public Speaker {
 public:
  int clears = 0;
  bool playing = false;
  void push(const std::vector<float>&) override {}
  void clear() override { ++clears; }
  bool is_playing() const override { return playing; }
};

class SpeechQueueTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<CountingSpeaker> speaker = std::make_shared<CountingSpeaker>();
  std::shared_ptr<SpeechQueue> queue = new_speech_queue(fake, speaker);

  std::deque<std::string> sentences() {
    std::lock_guard g(queue->lock);
    return queue->sentences;
  }
  std::string pending() {
    std::lock_guard g(queue->lock);
    return queue->pending;
  }
  std::string spoken() {
    std::lock_guard g(queue->lock);
    return queue->spoken;
  }
};

TEST_F(SpeechQueueTest, AGrowingAnswerIsCutAsItGrows) {
  queue_words(*queue, "Hello there. How");
  EXPECT_EQ(sentences(), (std::deque<std::string>{"Hello there."}));
  EXPECT_EQ(pending(), " How");
  fake->advance(1s);
  queue_words(*queue, "Hello there. How are you?");
  EXPECT_EQ(pending(), " How are you?");  // no white space after the mark yet
  EXPECT_EQ(queue->last_append, Instant(1s));
  end_words(*queue);
  EXPECT_EQ(sentences(), (std::deque<std::string>{"Hello there.", "How are you?"}));
  EXPECT_EQ(pending(), "");
  EXPECT_EQ(spoken(), "Hello there. How are you?");
  EXPECT_GE(queue->wake.load(), 3u);
}

TEST_F(SpeechQueueTest, ANewTextFlushesTheOldOne) {
  queue_words(*queue, "First part");
  queue_words(*queue, "Something else");
  EXPECT_EQ(sentences(), (std::deque<std::string>{"First part"}));
  EXPECT_EQ(pending(), "Something else");
  EXPECT_EQ(spoken(), "First part Something else");
}

TEST(SentenceCut, Table) {
  struct Row {
    const char* text;
    std::optional<std::size_t> cut;
  };
  const std::string long_word(250, 'a');
  const std::string spaced = std::string(230, 'a') + " tail";
  const std::vector<Row> rows = {
      {"3.5 apples", std::nullopt},
      {"Done.\nNext", 5},
      {"\nNext", 1},
      {"Really?", std::nullopt},
      {"Wow! Yes", 4},
      {"Yes.\u00A0No", 4},
      {"\u0986\u09AE\u09BF \u0964 more", 13},
      {long_word.c_str(), std::nullopt},
      {spaced.c_str(), 231},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text).substr(0, 20));
    EXPECT_EQ(sentence_cut(row.text), row.cut);
  }
}

TEST_F(SpeechQueueTest, PiecesWithoutLettersAreDropped) {
  queue_words(*queue, "... Done.\nNext");
  EXPECT_EQ(sentences(), (std::deque<std::string>{"Done."}));
  EXPECT_EQ(pending(), "Next");
}

TEST_F(SpeechQueueTest, StopCutsEverythingOffAndCountsAGeneration) {
  queue_words(*queue, "One. Two. Three");
  stop_speaking(*queue);
  EXPECT_TRUE(sentences().empty());
  EXPECT_EQ(pending(), "");
  EXPECT_EQ(queue->generation, 1u);
  EXPECT_EQ(speaker->clears, 1);
  EXPECT_EQ(spoken(), "One. Two. Three");  // kept until the next words
  queue_words(*queue, "Four. ");
  EXPECT_EQ(spoken(), "Four. ");
  EXPECT_EQ(sentences(), (std::deque<std::string>{"Four."}));
}

TEST_F(SpeechQueueTest, MutedQueueTakesNothing) {
  queue->muted = true;
  const auto wake = queue->wake.load();
  queue_words(*queue, "Hello. ");
  warm_up_voice(*queue);
  EXPECT_TRUE(sentences().empty());
  EXPECT_FALSE(queue->warm_up);
  EXPECT_EQ(queue->wake.load(), wake);
}

TEST_F(SpeechQueueTest, SpeakingWhileAnythingWaitsOrPlays) {
  EXPECT_FALSE(is_speaking(*queue));
  queue_words(*queue, "Hi");
  EXPECT_TRUE(is_speaking(*queue));
  stop_speaking(*queue);
  speaker->playing = true;
  EXPECT_TRUE(is_speaking(*queue));
  auto silent = new_speech_queue(fake, nullptr);
  EXPECT_FALSE(is_speaking(*silent));
}

}  // namespace
}  // namespace sorvel::testing

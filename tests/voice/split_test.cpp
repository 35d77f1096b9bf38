#include "voice/split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/test_sounds.h"

namespace sorvel {
namespace {

using testing::block_samples;
using testing::constant_sound;

// A run of equal blocks; a count of 0 stands for a reset.
struct Step {
  float level;
  int count;
};
constexpr Step reset_step{0.0f, 0};

// The answers other than none, by the index of the block that gave them.
using Events = std::vector<std::pair<int, LevelEvent>>;

struct ScriptCase {
  const char* what;
  std::vector<Step> script;
  Events events;
  std::size_t clip_blocks;
};

Events run_script(VoiceLevel& tracker, const std::vector<Step>& script) {
  Events events;
  int index = 0;
  for (const Step& step : script) {
    if (step.count == 0) reset_voice_level(tracker);
    const std::vector<float> block = constant_sound(step.level);
    for (int i = 0; i < step.count; ++i, ++index) {
      LevelEvent event = track_voice_level(tracker, block);
      if (event != LevelEvent::None) events.emplace_back(index, event);
    }
  }
  return events;
}

std::vector<Step> steady_speech() {
  // A soft block in every six keeps the floor below the speech, as the dips
  // between syllables do; a clip of it can only end by its length.
  std::vector<Step> script{{0.0f, 50}, {0.1f, 2}};
  for (int block = 52; block < 800; ++block) script.push_back({block % 6 == 0 ? 0.02f : 0.1f, 1});
  return script;
}

TEST(SpeechDetector, BlockScripts) {
  const ScriptCase cases[] = {
      {"the first block is its own floor and never loud", {{0.5f, 1}}, {}, 0},
      {"a steady room never starts a clip", {{0.3f, 300}}, {}, 0},
      {"a silent room needs more than 0.004", {{0.0f, 50}, {0.0035f, 5}}, {}, 0},
      {"a silent room starts above 0.004", {{0.0f, 50}, {0.0045f, 2}}, {{51, LevelEvent::Started}}, 12},
      {"one loud block does not start", {{0.0f, 50}, {0.1f, 1}, {0.0f, 50}}, {}, 0},
      {"two loud blocks start with the pre-roll", {{0.0f, 3}, {0.1f, 2}}, {{4, LevelEvent::Started}}, 5},
      {"seven loud blocks are dropped",
       {{0.0f, 50}, {0.1f, 7}, {0.0f, 40}},
       {{51, LevelEvent::Started}, {96, LevelEvent::Dropped}},
       12 + 5 + 40},
      {"eight loud blocks end",
       {{0.0f, 50}, {0.1f, 8}, {0.0f, 40}},
       {{51, LevelEvent::Started}, {67, LevelEvent::Paused}, {97, LevelEvent::Ended}},
       12 + 6 + 40},
      {"a quiet run of 39 keeps the clip open",
       {{0.0f, 50}, {0.1f, 8}, {0.0f, 39}, {0.1f, 1}, {0.0f, 40}},
       {{51, LevelEvent::Started},
        {67, LevelEvent::Paused},
        {97, LevelEvent::Resumed},
        {107, LevelEvent::Paused},
        {137, LevelEvent::Ended}},
       12 + 6 + 39 + 1 + 40},
      {"a pause before eight loud blocks is not told",
       {{0.0f, 50}, {0.1f, 4}, {0.0f, 15}, {0.1f, 4}, {0.0f, 40}},
       {{51, LevelEvent::Started}, {82, LevelEvent::Paused}, {112, LevelEvent::Ended}},
       12 + 2 + 15 + 4 + 40},
      {"paused at the tenth quiet block, resumed, ended at the fortieth",
       {{0.0f, 50}, {0.1f, 10}, {0.0f, 15}, {0.1f, 5}, {0.0f, 40}},
       {{51, LevelEvent::Started},
        {69, LevelEvent::Paused},
        {75, LevelEvent::Resumed},
        {89, LevelEvent::Paused},
        {119, LevelEvent::Ended}},
       12 + 8 + 15 + 5 + 40},
      {"a soft tail keeps the clip open below the start threshold",
       {{0.0f, 50}, {0.1f, 10}, {0.003f, 30}, {0.0f, 40}},
       {{51, LevelEvent::Started}, {99, LevelEvent::Paused}, {129, LevelEvent::Ended}},
       12 + 8 + 30 + 40},
      {"steady speech ends by length at 760 blocks",
       steady_speech(),
       {{51, LevelEvent::Started}, {799, LevelEvent::Ended}},
       760},
      {"a reset stops the clip silently and keeps the floor",
       {{0.0f, 50}, {0.1f, 5}, reset_step, {0.1f, 2}},
       {{51, LevelEvent::Started}, {56, LevelEvent::Started}},
       2},
  };
  for (const ScriptCase& c : cases) {
    VoiceLevel tracker;
    EXPECT_EQ(run_script(tracker, c.script), c.events) << c.what;
    EXPECT_EQ(tracker.clip.size(), c.clip_blocks * block_samples) << c.what;
  }
}

TEST(SpeechDetector, LongestClipIs243200Samples) {
  VoiceLevel tracker;
  (void)run_script(tracker, steady_speech());
  EXPECT_EQ(tracker.clip.size(), 243'200u);
  EXPECT_FALSE(tracker.recording);
}

// The events of a whole sound fed block by block.
std::vector<LevelEvent> events_of(VoiceLevel& tracker, const std::vector<float>& sound) {
  std::vector<LevelEvent> events;
  for (std::span<const float> block : testing::blocks_of(sound)) {
    LevelEvent event = track_voice_level(tracker, block);
    if (event != LevelEvent::None) events.push_back(event);
  }
  return events;
}

TEST(SpeechDetector, VoiceWithAShortPauseIsOneClip) {
  using namespace testing;
  VoiceLevel tracker;
  const std::vector<float> sound =
      joined({room_noise(1.0, 3), voice_with_pause(1.5, 0.3, 1.5), room_noise(1.0, 4)});
  EXPECT_EQ(events_of(tracker, sound),
            (std::vector{LevelEvent::Started, LevelEvent::Paused, LevelEvent::Resumed, LevelEvent::Paused,
                         LevelEvent::Ended}));
  // The clip holds both halves and the pause, and ends 0.8 s into the quiet.
  const double seconds = static_cast<double>(tracker.clip.size()) / sound_rate;
  EXPECT_GT(seconds, 3.3 + 0.7);
  EXPECT_LT(seconds, 3.3 + 0.24 + 0.9);
}

TEST(SpeechDetector, VoiceWithALongPauseIsTwoClips) {
  using namespace testing;
  VoiceLevel tracker;
  const std::vector<float> sound =
      joined({room_noise(1.0, 3), voice_with_pause(1.5, 1.0, 1.5), room_noise(1.0, 4)});
  EXPECT_EQ(events_of(tracker, sound),
            (std::vector{LevelEvent::Started, LevelEvent::Paused, LevelEvent::Ended, LevelEvent::Started,
                         LevelEvent::Paused, LevelEvent::Ended}));
  // The second clip is only the second half (with its pre-roll and tail).
  const double seconds = static_cast<double>(tracker.clip.size()) / sound_rate;
  EXPECT_GT(seconds, 1.5 + 0.7);
  EXPECT_LT(seconds, 1.5 + 0.24 + 0.9);
}

TEST(SpeechDetector, ClicksInAQuietRoomStartNothing) {
  using namespace testing;
  VoiceLevel tracker;
  std::vector<float> sound = room_noise(1.0, 5);
  for (int i = 0; i < 10; ++i) sound = joined({sound, click(), room_noise(0.2, 6 + i)});
  EXPECT_EQ(events_of(tracker, sound), std::vector<LevelEvent>{});
}

TEST(SpeechDetector, NotANumberBlockIsQuietAndBreaksNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  VoiceLevel tracker;
  EXPECT_EQ(run_script(tracker, {{0.0f, 50}, {nan, 1}, {0.1f, 1}, {nan, 1}, {0.1f, 2}}),
            (Events{{54, LevelEvent::Started}}));
  EXPECT_EQ(run_script(tracker, {{0.1f, 6}, {nan, 3}, {0.0f, 40}}),
            (Events{{15, LevelEvent::Paused}, {45, LevelEvent::Ended}}));
  EXPECT_FALSE(has_speech(constant_sound(nan, 20 * block_samples)));
  const std::vector<float> with_nan = testing::joined({constant_sound(0.0f, 3200), constant_sound(nan, 320)});
  EXPECT_EQ(trim_silence(with_nan).size(), with_nan.size());
}

TEST(SpeechDetector, EmptyBlocksAndClips) {
  VoiceLevel tracker;
  EXPECT_EQ(track_voice_level(tracker, {}), LevelEvent::None);
  EXPECT_EQ(tracker.history, std::vector<float>{0.0f});
  EXPECT_FALSE(has_speech({}));
  EXPECT_TRUE(trim_silence({}).empty());
  EXPECT_EQ(frame_level_floor({}), 0.0f);
  EXPECT_TRUE(frame_levels({}).empty());
}

TEST(SpeechDetector, FloorIsTheSeventhRank) {
  const std::vector<float> levels{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13};
  EXPECT_EQ(frame_level_floor(levels), 2.0f);  // index 14 / 7 = 2
  EXPECT_EQ(frame_level_floor(std::vector<float>{5, 3, 4, 6, 7, 8}), 3.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(frame_level_floor(std::vector<float>{nan, nan, nan, 4, 5, 6, 1}), 4.0f);
  const std::vector<float> frames =
      frame_levels(testing::joined({constant_sound(0.5f, 640), constant_sound(0.25f, 1)}));
  EXPECT_EQ(frames, (std::vector<float>{0.5f, 0.5f, 0.25f}));
}

TEST(SpeechDetector, HasSpeechNeedsEightFrames) {
  using testing::joined;
  const std::vector<float> quiet = constant_sound(0.0f, 100 * block_samples);
  EXPECT_FALSE(has_speech(joined({quiet, constant_sound(0.1f, 7 * block_samples)})));
  EXPECT_TRUE(has_speech(joined({quiet, constant_sound(0.1f, 8 * block_samples)})));
  EXPECT_FALSE(has_speech(constant_sound(0.1f, 7 * block_samples)));  // too few frames in all
  // Against a loud floor the same frames are not speech.
  EXPECT_FALSE(has_speech(
      joined({constant_sound(0.06f, 100 * block_samples), constant_sound(0.1f, 20 * block_samples)})));
  EXPECT_TRUE(has_speech(testing::in_room(testing::voice_like(1.0))));
  EXPECT_FALSE(has_speech(testing::room_noise(2.0)));
}

TEST(SpeechDetector, TrimSilenceKeepsTheLoudFrames) {
  using testing::joined;
  const std::vector<float> quiet = constant_sound(0.0f, 10 * block_samples);
  const std::vector<float> middle = joined({quiet, constant_sound(0.1f, 5 * block_samples), quiet});
  std::span<const float> trimmed = trim_silence(middle);
  EXPECT_EQ(trimmed.data(), middle.data() + 10 * block_samples);
  EXPECT_EQ(trimmed.size(), 5 * block_samples);

  const std::vector<float> short_tail = joined({quiet, constant_sound(0.1f, 100)});
  trimmed = trim_silence(short_tail);
  EXPECT_EQ(trimmed.data(), short_tail.data() + 10 * block_samples);
  EXPECT_EQ(trimmed.size(), 100u);

  const std::vector<float> soft = constant_sound(0.0025f, 30 * block_samples);
  EXPECT_EQ(trim_silence(soft).size(), soft.size());
}

}  // namespace
}  // namespace sorvel

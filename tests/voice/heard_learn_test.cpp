#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "voice/voice_rig.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

std::string learning_message(VoiceRig& rig) {
  std::lock_guard g(rig.learning->lock);
  return rig.learning->message;
}

void start_learning(VoiceRig& rig) {
  {
    std::lock_guard g(rig.learning->lock);
    rig.learning->recordings.emplace();
  }
  rig.pass();
}

// The clips the Voice ID thread was asked for, in order.
std::vector<HeardClip> voice_id_clips(const VoiceRig& rig) {
  std::vector<HeardClip> out;
  for (const VoiceIdRequest& r : rig.to_voice_id)
    if (const auto* clip = std::get_if<HeardClip>(&r)) out.push_back(*clip);
  return out;
}

TEST(VoiceLearningPass, SixSentencesLearnTheVoice) {
  TempFolder folder("learn");
  VoiceRig rig;
  rig.platform->roaming_dir = folder.path();
  rig.speaker->playing = true;
  queue_words(*rig.speech, "Let us learn your voice. ");
  start_learning(rig);
  EXPECT_FALSE(is_speaking(*rig.speech));  // learning cuts Sorvel off
  EXPECT_EQ(rig.platform->mic_starts, 1);  // and opens the microphone with the wake word off
  EXPECT_EQ(rig.phase(), ControlPhase::Listening);
  rig.play(room(1.0));
  for (int sentence = 0; sentence < 6; ++sentence) {
    SCOPED_TRACE(sentence);
    rig.play(spoken(2.0));
    // Speaking on before the print is back is not recorded.
    rig.play(room(1.0));
    rig.play(spoken(2.0));
    rig.play(room(1.0));
    const std::vector<HeardClip> clips = voice_id_clips(rig);
    ASSERT_EQ(clips.size(), static_cast<std::size_t>(sentence + 1));
    EXPECT_GE(clips.back().samples.size(), learning_samples_needed);
    VoicePrint print(8, 0.0f);
    print[0] = 1.0f;
    print[1] = 0.1f * static_cast<float>(sentence);
    rig.voice_id_reply.send(VoiceIdReply{clips.back().number, print});
    rig.pass();
  }
  EXPECT_EQ(learning_message(rig), "I know your voice now.");
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "voice-id.txt"));
  rig.passes(3);
  EXPECT_EQ(rig.phase(), ControlPhase::Ready);  // the mark is given back
  EXPECT_EQ(*rig.platform->mic_drops, 1);
}

TEST(VoiceLearningPass, EachEnding) {
  struct Case {
    const char* name;
    std::function<void(VoiceRig&)> act;
    std::string message;
  };
  const std::vector<Case> cases{
      {"too short",
       [](VoiceRig& r) {
         r.play(joined({room(1.0), spoken(0.6), room(1.0)}));
       },
       "That was too short. Read the whole sentence."},
      {"a minute of silence",
       [](VoiceRig& r) {
         r.platform->advance(60s);
         r.pass();
       },
       "I heard nothing for a minute, so I stopped listening."},
      {"the talk key", [](VoiceRig& r) { r.press(); }, "Learning stopped. Nothing was changed."},
      {"work begins",
       [](VoiceRig& r) {
         ASSERT_TRUE(r.control->live_may_start(false, WatchMode::Ignore, true));
         r.pass();
       },
       "Learning stopped. Nothing was changed."},
      {"no print",
       [](VoiceRig& r) {
         r.play(joined({room(1.0), spoken(2.0), room(1.0)}));
         const std::vector<HeardClip> clips = voice_id_clips(r);
         ASSERT_EQ(clips.size(), 1u);
         r.voice_id_reply.send(VoiceIdReply{clips[0].number, fail("Voice ID stopped.")});
         r.pass();
       },
       "I could not check your voice. Try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceRig rig;
    start_learning(rig);
    c.act(rig);
    rig.pass();
    EXPECT_EQ(learning_message(rig), c.message);
  }
}

// --- cutting in ---------------------------------------------------------------

struct CutInRig : VoiceRig {
  CutInRig() : VoiceRig(true) {}
  // Sorvel talking while the person speaks; the check goes out at the first
  // whole second.
  std::optional<std::uint64_t> check(const std::string& said) {
    queue_words(*speech, said);
    speaker->playing = true;
    pass();
    play(room(0.4));
    play(spoken(0.8));
    return v->cut_in_awaited;
  }
};

TEST(CutIn, WordsOverSorvelsVoice) {
  struct Case {
    const char* name;
    std::string said;
    std::string heard;
    bool working;
    bool voice_cut;
    ControlPhase after;
  };
  const std::vector<Case> cases{
      {"stop while idle", "Here is the weather for today. ", "stop", false, true, ControlPhase::Ready},
      {"stop while working", "Here is the weather for today. ", "Stop!", true, true, ControlPhase::Stopped},
      {"wait", "Here is the weather for today. ", "wait a moment", true, true, ControlPhase::Working},
      {"Sorvel said stop itself", "Press stop to end it. ", "stop", true, false, ControlPhase::Working},
      {"the wake phrase", "Here is the weather for today. ", "hey Sorvel what time is it", true, true,
       ControlPhase::Working},
      {"its own name with a greeting", "Hi, I am Sorvel. ", "hi Sorvel", false, false, ControlPhase::Ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutInRig rig;
    if (c.working) {
      ASSERT_TRUE(rig.control->live_may_start(false, WatchMode::Ignore, true));
    }
    const std::optional<std::uint64_t> awaited = rig.check(c.said);
    ASSERT_TRUE(awaited);
    const std::uint64_t generation = rig.speech->generation;
    rig.answer(*awaited, c.heard);
    rig.pass();
    EXPECT_FALSE(rig.v->cut_in_awaited);
    EXPECT_EQ(rig.speech->generation != generation, c.voice_cut);
    EXPECT_EQ(rig.phase(), c.after);
  }
}

TEST(CutIn, NoCheckWithoutTheWakeWordAndNoActAfterSorvelFellSilent) {
  VoiceRig off(false);
  off.press();
  queue_words(*off.speech, "Here is the weather. ");
  off.speaker->playing = true;
  off.play(spoken(1.5));
  EXPECT_FALSE(off.v->cut_in_awaited);  // the talk key records instead

  CutInRig rig;
  const std::optional<std::uint64_t> awaited = rig.check("Here is the weather for today. ");
  ASSERT_TRUE(awaited);
  stop_speaking(*rig.speech);
  rig.platform->advance(1s);
  const std::uint64_t generation = rig.speech->generation;
  rig.answer(*awaited, std::string("stop"));
  rig.pass();
  EXPECT_EQ(rig.speech->generation, generation);
}

}  // namespace
}  // namespace sorvel::testing

#include <gtest/gtest.h>

#include <thread>

#include "voice/voice_rig.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(VoicePass, WithoutWakeWordOrTalkKeyTheMicrophoneStaysClosed) {
  VoiceRig rig;
  rig.passes(20);
  EXPECT_EQ(rig.platform->mic_starts, 0);
  EXPECT_FALSE(rig.light());
  EXPECT_EQ(rig.phase(), ControlPhase::Ready);
  EXPECT_TRUE(rig.to_ears.empty());
}

TEST(VoicePass, TalkKeyCutsTheVoiceAndOpensTheMicrophoneInOnePass) {
  VoiceRig rig;
  queue_words(*rig.speech, "Here is a long answer. ");
  rig.speaker->playing = true;
  rig.press();
  EXPECT_GE(rig.speaker->clears, 1);
  EXPECT_FALSE(is_speaking(*rig.speech));
  EXPECT_EQ(rig.platform->mic_starts, 1);
  EXPECT_EQ(rig.get_readies(), 1);  // the ears get ready at the press

  rig.play(spoken(1.0));
  EXPECT_EQ(rig.phase(), ControlPhase::Listening);
  EXPECT_TRUE(rig.light());
  EXPECT_GT(rig.level(), 0);
  rig.release();
  rig.play(room(0.1));  // 0.2 s after the release counts
  EXPECT_TRUE(rig.clips().empty());
  rig.play(room(0.2));
  ASSERT_EQ(rig.clips().size(), 1u);
  const HeardClip clip = rig.clips()[0];
  EXPECT_EQ(clip.number, 1u);
  EXPECT_GT(clip.samples.size(), samples_in(1.0));
  EXPECT_EQ(rig.to_ears.back().prompt, "Commands for the assistant called Sorvel.");

  // The clip answered in the pass that sent it gives its listening mark back.
  rig.answer(1, std::string("Open Notepad."));
  rig.pass();
  EXPECT_EQ(rig.sent, std::vector<std::string>{"Open Notepad"});
  EXPECT_EQ(rig.phase(), ControlPhase::Ready);
  rig.passes(20);
  EXPECT_EQ(rig.phase(), ControlPhase::Ready);
  EXPECT_EQ(*rig.platform->mic_drops, 1);  // the microphone closed again
}

struct TalkCase {
  const char* name;
  std::vector<float> sound;
  bool sent;
};

TEST(VoicePass, TalkRecordingNeedsEightSpeechFrames) {
  auto with_loud_frames = [](int n) {
    std::vector<float> s = silence(1.0);
    for (int i = 0; i < n; ++i)
      std::fill_n(s.begin() + static_cast<std::ptrdiff_t>((10 + 3 * i) * block_samples), block_samples, 0.1f);
    return s;
  };
  const std::vector<TalkCase> cases{
      {"silence", silence(1.0), false},
      {"seven frames", with_loud_frames(7), false},
      {"eight frames", with_loud_frames(8), true},
  };
  for (const TalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceRig rig;
    rig.press();
    rig.play(c.sound);
    rig.release();
    rig.play(room(0.3));
    EXPECT_EQ(rig.clips().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(rig.note(), c.sent ? std::nullopt : std::optional<std::string>("I did not hear any words."));
  }
}

TEST(VoicePass, HoldingTheKeyPast28SecondsEndsTheRecording) {
  VoiceRig rig;
  rig.press();
  rig.play(spoken(29.0));
  ASSERT_EQ(rig.clips().size(), 1u);
  EXPECT_EQ(rig.clips()[0].samples.size(), talk_recording_limit);
}

TEST(VoicePass, PressingAgainWhileReleasingStartsANewRecording) {
  VoiceRig rig;
  rig.press();
  rig.play(spoken(1.0));
  rig.release();
  rig.press();  // within the 0.2 s tail: the first recording is lost
  rig.play(room(0.5));
  rig.release();
  rig.play(room(0.3));
  EXPECT_TRUE(rig.clips().empty());
  EXPECT_EQ(rig.note(), "I did not hear any words.");
}

TEST(VoicePass, PromptNamesTheOpenWindowsThatFit) {
  std::vector<OpenWindow> windows{
      {"1", "Notes - Editor", "e"}, {"2", "notes - editor", "e"}, {"3", "Mail\r\nInbox", "m"}};
  EXPECT_EQ(ears_prompt(windows),
            "Commands for the assistant called Sorvel. Open Notes - Editor, MailInbox.");
  std::vector<OpenWindow> many;
  for (int i = 0; i < 9; ++i)
    many.push_back({std::to_string(i), std::string(48, static_cast<char>('a' + i)), "x"});
  const std::string prompt = ears_prompt(many);
  // Eight titles of 48 bytes and their separators fit in 400; the ninth does not.
  EXPECT_NE(prompt.find(std::string(48, 'h')), std::string::npos);
  EXPECT_EQ(prompt.find(std::string(48, 'i')), std::string::npos);
}

// --- wake word and the detector's clips -----------------------------------

TEST(VoicePass, EarlyClipAtAPauseAndItsReplyBeforeOrAfterTheEnd) {
  for (const bool reply_first : {true, false}) {
    SCOPED_TRACE(reply_first ? "reply before the end" : "reply after the end");
    VoiceRig rig(true);
    rig.pass();
    EXPECT_EQ(rig.platform->mic_starts, 1);
    rig.play(room(1.0));
    rig.play(spoken(1.0));
    rig.play(room(0.3));  // the tenth quiet block sends the early clip
    ASSERT_EQ(rig.clips().size(), 1u);
    const std::uint64_t early = rig.clips()[0].number;
    if (reply_first) rig.answer(early, std::string("Hey Sorvel, open mail."));
    rig.play(room(1.0));  // the clip ends at the fortieth quiet block
    if (!reply_first) rig.answer(early, std::string("Hey Sorvel, open mail."));
    rig.passes(2);
    EXPECT_EQ(rig.clips().size(), 1u);  // no second clip
    EXPECT_EQ(rig.sent, std::vector<std::string>{"open mail"});
  }
}

TEST(VoicePass, SpeechResumedAfterThePauseCancelsTheEarlyClip) {
  VoiceRig rig(true);
  rig.pass();
  rig.play(room(1.0));
  rig.play(voice_with_pause(1.0, 0.3, 1.0));
  rig.play(room(1.0));
  ASSERT_EQ(rig.clips().size(), 2u);
  EXPECT_EQ(rig.cancel_list(), std::vector<std::uint64_t>{rig.clips()[0].number});
  EXPECT_GT(rig.clips()[1].samples.size(), samples_in(2.0));
  // The cancelled early clip's late reply is dropped; the whole one counts.
  rig.answer(rig.clips()[0].number, std::string());
  rig.answer(rig.clips()[1].number, std::string("Sorvel open notepad"));
  rig.pass();
  EXPECT_EQ(rig.sent, std::vector<std::string>{"open notepad"});
}

TEST(VoicePass, WakeWordAndVoiceIdSwitches) {
  VoiceRig rig(false);
  rig.passes(3);
  rig.learning->wake_word = true;
  rig.passes(3);
  EXPECT_EQ(rig.get_readies(), 1);
  EXPECT_EQ(rig.platform->mic_starts, 1);
  rig.play(room(1.0));
  rig.play(spoken(1.0));
  EXPECT_TRUE(rig.v->detector.recording);
  rig.learning->wake_word = false;  // abandons the clip and closes the microphone
  rig.passes(2);
  EXPECT_FALSE(rig.v->detector.recording);
  EXPECT_EQ(*rig.platform->mic_drops, 1);

  auto starts_and_stops = [&] {
    std::pair<int, int> n{0, 0};
    for (const VoiceIdRequest& r : rig.to_voice_id) {
      n.first += std::holds_alternative<VoiceIdStart>(r);
      n.second += std::holds_alternative<VoiceIdStop>(r);
    }
    return n;
  };
  {
    std::lock_guard g(rig.learning->lock);
    rig.learning->only_my_voice = true;
  }
  rig.passes(3);
  EXPECT_EQ(starts_and_stops(), std::make_pair(1, 0));
  {
    std::lock_guard g(rig.learning->lock);
    rig.learning->only_my_voice = false;
  }
  rig.passes(3);
  EXPECT_EQ(starts_and_stops(), std::make_pair(1, 1));
  {
    std::lock_guard g(rig.learning->lock);
    rig.learning->recordings.emplace();  // learning wants the child even with Voice ID off
  }
  rig.passes(3);
  EXPECT_EQ(starts_and_stops(), std::make_pair(2, 1));
  EXPECT_EQ(rig.phase(), ControlPhase::Listening);
}

TEST(VoicePass, MicrophoneRefusedOnceIsRetriedTwiceIsNoted) {
  for (const int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    VoiceRig rig(true);
    rig.platform->mic_refusals = refusals;
    rig.passes(3);
    if (refusals == 1) {
      EXPECT_EQ(rig.platform->mic_starts, 2);
      EXPECT_EQ(rig.note(), std::nullopt);
    } else {
      EXPECT_EQ(rig.platform->mic_starts, 2);
      EXPECT_EQ(rig.note(), "I cannot hear your microphone.");
      rig.platform->advance(3s);
      rig.passes(2);
      EXPECT_EQ(rig.platform->mic_starts, 3);
      EXPECT_EQ(rig.note(), std::nullopt);
    }
  }
}

TEST(VoicePass, ACaptureThatEndsWithoutAWordCountsAsAFailure) {
  VoiceRig rig(true);
  rig.platform->mic_senders_dropped = true;
  rig.pass();
  EXPECT_EQ(rig.platform->mic_starts, 1);
  EXPECT_EQ(rig.note(), std::nullopt);
  rig.pass();  // opened again at once, and closed again
  EXPECT_EQ(rig.platform->mic_starts, 2);
  EXPECT_EQ(rig.note(), "I cannot hear your microphone.");
  EXPECT_FALSE(rig.v->microphone.has_value());
  rig.passes(3);  // then only after the pause
  EXPECT_EQ(rig.platform->mic_starts, 2);
  rig.platform->mic_senders_dropped = false;
  rig.platform->advance(3s);
  rig.passes(2);
  EXPECT_EQ(rig.platform->mic_starts, 3);
  EXPECT_TRUE(rig.v->microphone.has_value());
}

TEST(VoicePass, BrokenCaptureDuringTalkRecordingIsNotedAtOnce) {
  VoiceRig rig;
  rig.press();
  rig.play(spoken(0.5));
  rig.mic_failure();  // the first failure only reopens
  rig.pass();
  EXPECT_EQ(rig.note(), std::nullopt);
  EXPECT_TRUE(rig.v->talk_recording.has_value());
  rig.platform->mic_refusals = 1;  // the reopen fails: the recording is cut off
  rig.pass();
  EXPECT_EQ(rig.note(), "I cannot hear your microphone.");
  EXPECT_FALSE(rig.v->talk_recording.has_value());
}

TEST(VoicePass, VoiceThreadStopsWithinAPass) {
  VoiceRig rig;
  std::thread t([&] { voice_thread(std::move(*rig.v)); });
  rig.talk.send(true);
  auto mic = [&] {
    std::lock_guard g(rig.platform->lock);
    return rig.platform->mic_sender;
  };
  for (int i = 0; i < 1000 && !mic(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(mic());
  (void)mic()->send(MicBlock{false, spoken(0.02)});
  for (int i = 0; i < 1000 && rig.control->live_phase() != ControlPhase::Listening; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rig.control->live_phase(), ControlPhase::Listening);
  rig.stop->store(true);
  t.join();
  EXPECT_EQ(*rig.platform->mic_drops, 1);  // the state and its microphone were dropped
}

}  // namespace
}  // namespace sorvel::testing

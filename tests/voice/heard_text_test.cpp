#include <gtest/gtest.h>

#include "voice/voice_rig.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

enum class Phase { Ready, Working };

struct HeardCase {
  const char* name;
  Result<std::string> heard;
  bool talk_key = false;
  bool follow_up = false;
  bool audible = false;
  std::string spoken;
  Phase phase = Phase::Ready;
  bool in_wake_window = false;
  bool job = false;
  bool only_my_voice = false;
  std::optional<VoiceVerdict> verdict;
  // What comes of it:
  std::optional<std::string> request;
  std::optional<std::string> note;
  std::optional<std::string> shown;
  bool voice_cut = false;
  ControlPhase after = ControlPhase::Ready;
  bool wake_open = false;
  bool waits = false;
};

std::vector<HeardCase> heard_cases() {
  const std::string answer = "The weather in the city is sunny with a light breeze all day.";
  std::vector<HeardCase> c;
  {
    HeardCase r;
    r.name = "fixed sentence";
    r.heard = fail("Speech-to-text is not built on this system yet.");
    r.note = "Speech-to-text is not built on this system yet.";
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "talk key, only marks";
    r.heard = std::string("...");
    r.talk_key = true;
    r.note = "I did not hear any words.";
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "talk key request";
    r.heard = std::string("Open notepad.");
    r.talk_key = true;
    r.request = "Open notepad";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "credits, more words";
    r.heard = std::string("Thanks for watching! See you");
    r.follow_up = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "talk key credits";
    r.heard = std::string("Subtitles by the team");
    r.talk_key = true;
    r.note = "I did not hear any words.";
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "no name, no window";
    r.heard = std::string("open notepad");
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "name and request";
    r.heard = std::string("Hey Sorvel, open notepad.");
    r.request = "open notepad";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "name alone";
    r.heard = std::string("Sorvel?");
    r.voice_cut = true;
    r.wake_open = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "inside the wake window";
    r.heard = std::string("open notepad");
    r.in_wake_window = true;
    r.request = "open notepad";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "over Sorvel, no name";
    r.heard = std::string("open notepad");
    r.audible = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "over Sorvel, name and stop";
    r.heard = std::string("hey Sorvel stop");
    r.audible = true;
    r.phase = Phase::Working;
    r.voice_cut = true;
    r.after = ControlPhase::Stopped;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "over Sorvel saying its name";
    r.heard = std::string("hey Sorvel stop");
    r.audible = true;
    r.spoken = "I am Sorvel, your helper.";
    r.phase = Phase::Working;
    r.after = ControlPhase::Working;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "stop while working";
    r.heard = std::string("Stop.");
    r.phase = Phase::Working;
    r.voice_cut = true;
    r.after = ControlPhase::Stopped;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "stop please while working";
    r.heard = std::string("stop please");
    r.phase = Phase::Working;
    r.after = ControlPhase::Working;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "filler in the follow-up";
    r.heard = std::string("Thanks.");
    r.follow_up = true;
    r.spoken = answer;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "echo in the follow-up";
    r.heard = std::string("the weather in the city is sunny");
    r.follow_up = true;
    r.spoken = answer;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "follow-up request";
    r.heard = std::string("And now close it.");
    r.follow_up = true;
    r.spoken = answer;
    r.request = "And now close it";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "goodbye";
    r.heard = std::string("ok bye");
    r.talk_key = true;
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "request while working changes course";
    r.heard = std::string("hey sorvel open mail instead");
    r.phase = Phase::Working;
    r.request = "open mail instead";
    r.shown = "Changing course after this step…";
    r.voice_cut = true;
    r.after = ControlPhase::Working;
    c.push_back(std::move(r));
  }
  // Voice ID holds back only requests not spoken with the talk key.
  {
    HeardCase r;
    r.name = "voice id, no verdict yet";
    r.heard = std::string("hey sorvel open mail");
    r.only_my_voice = true;
    r.waits = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, you";
    r.heard = std::string("hey sorvel open mail");
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::You;
    r.request = "open mail";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, stranger with the name";
    r.heard = std::string("hey sorvel open mail");
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::NotYou;
    r.note = "I only answer to my user's voice.";
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, stranger in the window";
    r.heard = std::string("open mail");
    r.in_wake_window = true;
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::NotYou;
    r.note = "I only answer to my user's voice.";
    r.wake_open = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, stranger talking";
    r.heard = std::string("and now close it");
    r.follow_up = true;
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::NotYou;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, not sure";
    r.heard = std::string("hey sorvel open mail");
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::NotSure;
    r.note = "I'm not sure that was you. Say it again, or hold the talk key.";
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id, cannot check while working";
    r.heard = std::string("hey sorvel open mail");
    r.phase = Phase::Working;
    r.only_my_voice = true;
    r.verdict = VoiceVerdict::CannotCheck;
    r.shown = "I cannot check whose voice that is. Hold the talk key, or type.";
    r.after = ControlPhase::Working;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id skips the talk key";
    r.heard = std::string("open mail");
    r.talk_key = true;
    r.only_my_voice = true;
    r.request = "open mail";
    r.voice_cut = true;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "voice id lets stop through";
    r.heard = std::string("stop");
    r.phase = Phase::Working;
    r.only_my_voice = true;
    r.voice_cut = true;
    r.after = ControlPhase::Stopped;
    c.push_back(std::move(r));
  }
  {
    HeardCase r;
    r.name = "stop while a file job runs";
    r.heard = std::string("stop");
    r.job = true;
    r.voice_cut = true;
    r.after = ControlPhase::Stopped;
    c.push_back(std::move(r));
  }
  return c;
}

TEST(CleanHeardText, Cases) {
  for (HeardCase& c : heard_cases()) {
    SCOPED_TRACE(c.name);
    VoiceRig rig(true);
    VoiceThread& v = *rig.v;
    const Instant now = rig.platform->clock_now();
    if (c.phase == Phase::Working) {
      ASSERT_TRUE(rig.control->live_may_start(false, WatchMode::Ignore, true));
    }
    if (!c.spoken.empty()) queue_words(*rig.speech, c.spoken);
    if (c.in_wake_window) v.wake_until = now + 5s;
    rig.job = c.job;
    {
      std::lock_guard g(rig.learning->lock);
      rig.learning->only_my_voice = c.only_my_voice;
    }
    if (c.verdict) add_verdict(v, 7, *c.verdict);
    const std::uint64_t generation = rig.speech->generation;

    const ClipFacts facts{now - 1s, c.talk_key, c.follow_up, c.audible};
    clean_heard_text(v, EarsReply{7, c.heard}, facts, now);
    rig.collect();

    EXPECT_EQ(rig.sent.empty() ? std::nullopt : std::optional<std::string>(rig.sent.at(0)), c.request);
    EXPECT_EQ(rig.note(), c.note);
    const std::optional<std::string> shown = rig.view->with([](LiveViewFields& f) { return f.shown_text; });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(rig.speech->generation != generation, c.voice_cut);
    EXPECT_EQ(rig.phase(), c.after);
    EXPECT_EQ(v.wake_until.has_value(), c.wake_open);
    EXPECT_EQ(v.waiting_for_verdict.size(), c.waits ? 1u : 0u);
    if (c.request) {
      EXPECT_EQ(v.last_request_at, now);
      EXPECT_EQ(v.follow_up_until, now + 8s);
    }
  }
}

TEST(CleanHeardText, RequestMarksAWorkingTurnToChangeCourseUnlessItsCourseIsFixed) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "background turn" : "ordinary turn");
    VoiceRig rig(true);
    const Result<std::uint64_t> turn = rig.control->live_may_start(false, WatchMode::Ignore, true);
    ASSERT_TRUE(turn);
    if (fixed) {
      ASSERT_EQ(rig.control->live_mark_turn(*turn), TurnOutcome::Done);
    }
    clean_heard_text(*rig.v, EarsReply{1, std::string("hey sorvel open mail")}, ClipFacts{}, Instant{0});
    const ControlFields f = rig.control->snapshot();
    EXPECT_EQ(f.handback_requested, !fixed);
    EXPECT_EQ(f.phase, fixed ? ControlPhase::Ready : ControlPhase::Working);
  }
}

TEST(CleanHeardText, HeldBackTextWaitsFiveSecondsForItsVerdict) {
  VoiceRig rig(true);
  {
    std::lock_guard g(rig.learning->lock);
    rig.learning->only_my_voice = true;
  }
  rig.pass();
  const Instant start = rig.platform->clock_now();
  clean_heard_text(*rig.v, EarsReply{3, std::string("hey sorvel open mail")}, ClipFacts{start}, start);
  rig.platform->advance(4s);
  rig.passes(10);
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_EQ(rig.note(), std::nullopt);
  rig.platform->advance(1s);
  rig.pass();
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_EQ(rig.note(), "I cannot check whose voice that is. Hold the talk key, or type.");

  // A verdict that arrives in time lets the text through at once.
  clean_heard_text(*rig.v, EarsReply{4, std::string("hey sorvel open mail")}, ClipFacts{start}, start);
  rig.voice_id_reply.send(VoiceIdReply{4, fail("Voice ID stopped.")});
  rig.pass();
  EXPECT_EQ(rig.note(), "I cannot check whose voice that is. Hold the talk key, or type.");
}

}  // namespace
}  // namespace sorvel::testing

// The person talking over Sorvel: while its voice is audible and the wake
// word is on, the last 2.2 s go to the ears once a second, and a few words in
// the answer silence Sorvel, stop everything, or let a new request be heard.
// A word Sorvel said itself never counts: the microphone may be hearing it.
#include <algorithm>
#include <chrono>

#include "live/control.h"
#include "voice/heard.h"
#include "voice/heard_state.h"

namespace sorvel {

namespace {

bool contains(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

void cut_in_check(VoiceThread& v, Instant now, bool audible) {
  const bool second_passed =
      std::chrono::duration_cast<std::chrono::seconds>(now - v.last_cut_in_check) >= std::chrono::seconds(1);
  if (!second_passed || v.talk_recording || !audible || v.learning_since || v.cut_in_awaited ||
      !v.wake_word_seen)
    return;
  v.last_cut_in_check = now;
  std::vector<float> recent = v.recent_audio.copy();
  if (has_speech(recent)) v.cut_in_awaited = send_to_ears(v, std::move(recent));
}

void cut_in_reply(VoiceThread& v, const EarsReply& reply) {
  v.cut_in_awaited.reset();
  if (!reply.text || !v.io.speech) return;
  SpeechQueue& queue = *v.io.speech;
  if (!is_speaking(queue)) return;

  const std::string spoken = last_spoken_text(queue);
  const std::string heard = normalise_heard(*reply.text);
  const std::vector<std::string> heard_list = heard_words(heard);
  const std::vector<std::string> said = heard_words(spoken);

  enum class Outcome { Nothing, Stop, Hush, Wake };
  Outcome outcome = Outcome::Nothing;
  if (find_wake_word(heard) && !contains(said, "sorvel")) {
    outcome = Outcome::Wake;
  } else if (!contains(said, "stop") && contains(heard_list, "stop")) {
    outcome = Outcome::Stop;
  } else if ((!contains(said, "wait") && contains(heard_list, "wait")) ||
             (!contains(said, "quiet") && contains(heard_list, "quiet"))) {
    outcome = Outcome::Hush;
  }

  switch (outcome) {
    case Outcome::Nothing:
      return;
    case Outcome::Stop: {
      const bool busy = work_in_hand(v);
      stop_speaking(queue);
      v.follow_up_until.reset();
      if (busy) v.io.control->live_stop_all();
      return;
    }
    case Outcome::Hush:
      stop_speaking(queue);
      return;
    case Outcome::Wake: {
      stop_speaking(queue);
      // The utterance that starts with the wake phrase goes on recording,
      // without most of Sorvel's voice before it.
      std::vector<float>& clip = v.detector.clip;
      if (clip.size() > recent_audio_samples)
        clip.erase(clip.begin(), clip.end() - static_cast<std::ptrdiff_t>(recent_audio_samples));
      return;
    }
  }
}

}  // namespace sorvel

// The road of one heard clip: numbered and sent to the ears with a prompt,
// copied to Voice ID, and the text that comes back judged against the word
// rules, the windows that say Sorvel is being spoken to, and the verdict on
// whose voice it was.
#include <algorithm>
#include <mutex>

#include "live/control.h"
#include "text.h"
#include "voice/heard.h"
#include "voice/heard_state.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration wake_window = 8s;
constexpr Duration follow_up_window = 8s;
constexpr Duration just_asked = 2s;

bool has_letter_or_digit(std::string_view text) {
  return !heard_words(text).empty();
}

const LiveLink& link(VoiceThread& v) {
  return *v.io.live;
}

bool phase_busy(VoiceThread& v) {
  const ControlPhase phase = v.io.control->live_phase();
  return phase == ControlPhase::Working || phase == ControlPhase::Confirming;
}

// Stop, hush and wake-up all cut Sorvel's voice; a request and a wake-up also
// warm it up for the answer.
void quiet_voice(VoiceThread& v, bool warm) {
  if (!v.io.speech) return;
  stop_speaking(*v.io.speech);
  if (warm) warm_up_voice(*v.io.speech);
}

void show_refusal(VoiceThread& v, std::string_view sentence) {
  if (phase_busy(v)) {
    link(v).show_status(sentence);
  } else {
    set_voice_note(v, sentence);
  }
}

}  // namespace

void SoundRing::append(std::span<const float> block) {
  const std::size_t cap = samples_.size();
  if (cap == 0) return;
  if (block.size() >= cap) block = block.subspan(block.size() - cap);
  for (const float s : block) {
    samples_[next_] = s;
    next_ = next_ + 1 == cap ? 0 : next_ + 1;
  }
  filled_ = std::min(cap, filled_ + block.size());
}

std::vector<float> SoundRing::copy() const {
  std::vector<float> out;
  out.reserve(filled_);
  const std::size_t cap = samples_.size();
  const std::size_t first = (next_ + cap - filled_) % (cap == 0 ? 1 : cap);
  for (std::size_t i = 0; i < filled_; ++i) out.push_back(samples_[(first + i) % cap]);
  return out;
}

VoiceThread::VoiceThread(VoiceLinks links) : io(std::move(links)) {
  const Instant now = io.platform->clock_now();
  microphone_retry_at = now;
  last_cut_in_check = now;
  wake_word_seen = io.wake_word;
}

bool work_in_hand(VoiceThread& v) {
  return phase_busy(v) || (v.io.job_running && v.io.job_running());
}

void set_voice_note(VoiceThread& v, std::string_view text) {
  v.io.live->view()->with([&](LiveViewFields& f) { f.talk_key_note = std::string(text); });
}

void add_verdict(VoiceThread& v, std::uint64_t number, VoiceVerdict verdict) {
  v.voice_verdicts.emplace_back(number, verdict);
  if (v.voice_verdicts.size() > most_voice_verdicts) v.voice_verdicts.erase(v.voice_verdicts.begin());
}

std::string ears_prompt(const std::vector<OpenWindow>& windows) {
  std::vector<std::string> taken;
  std::size_t total = 0;
  for (const OpenWindow& w : windows) {
    // A title is outside text: no line break of it may reach the ears' request.
    std::string title = strip_control_chars(w.title);
    if (total + title.size() > most_prompt_title_bytes) break;
    const bool seen = std::any_of(taken.begin(), taken.end(),
                                  [&](const std::string& t) { return equals_ascii_nocase(t, title); });
    if (seen) continue;
    total += title.size() + 2;
    taken.push_back(std::move(title));
  }
  std::string prompt(voice_text::prompt);
  if (taken.empty()) return prompt;
  prompt += " Open ";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) prompt += ", ";
    prompt += taken[i];
  }
  prompt += ".";
  return prompt;
}

std::uint64_t send_to_ears(VoiceThread& v, std::vector<float> samples) {
  const std::uint64_t number = ++v.counter;
  std::string prompt = ears_prompt(v.io.platform->list_open_windows());
  (void)v.io.to_ears.send(EarsRequest{HeardClip{std::move(samples), number}, std::move(prompt)});
  return number;
}

std::uint64_t send_clip(VoiceThread& v, bool tail, std::size_t tail_length) {
  std::vector<float> samples = v.detector.clip;
  const bool voice_id = only_my_voice_is_on(*v.io.learning);
  std::vector<float> id_copy;
  if (voice_id) {
    std::span<const float> part(samples);
    if (tail && tail_length < part.size()) part = part.subspan(part.size() - tail_length);
    const std::span<const float> trimmed = trim_silence(part);
    id_copy.assign(trimmed.begin(), trimmed.end());
  }
  const std::uint64_t number = send_to_ears(v, std::move(samples));
  if (voice_id) (void)v.io.to_voice_id.send(VoiceIdRequest{HeardClip{std::move(id_copy), number}});
  return number;
}

void cancel_early_clip(VoiceThread& v) {
  if (v.clip.state == ClipRecord::State::None) return;
  if (v.clip.state == ClipRecord::State::EarlySent || v.clip.state == ClipRecord::State::EarlyHeld) {
    std::lock_guard g(v.io.cancel_list->lock);
    v.io.cancel_list->numbers.push_back(v.clip.early_number);
  }
  v.clip.held.reset();
  v.clip.state = ClipRecord::State::Started;
}

void reset_listening(VoiceThread& v) {
  reset_voice_level(v.detector);
  cancel_early_clip(v);
  v.clip = ClipRecord{};
  v.sent_clips.clear();
  v.waiting_for_verdict.clear();
  v.wake_until.reset();
  v.follow_up_until.reset();
}

void note_silent_microphone(VoiceThread& v, Instant now) {
  v.microphone.reset();
  const std::uint32_t before = v.microphone_failures++;
  if (before == 0) return;
  v.microphone_retry_at = now + 3s;
  reset_listening(v);
  stop_voice_learning(*v.io.learning, std::string(voice_text::no_microphone));
  if (v.talk_recording) {
    v.talk_recording.reset();
    set_voice_note(v, voice_text::no_microphone);
  } else if (v.microphone_failures == 2) {
    set_voice_note(v, voice_text::no_microphone);
  }
}

bool busy_or_recent(VoiceThread& v, bool audible) {
  if (audible) return true;
  if (phase_busy(v)) return true;
  if (v.io.speech && is_speaking(*v.io.speech)) return true;
  if (v.last_request_at) {
    const Instant now = v.io.platform->clock_now();
    if (now < *v.last_request_at + just_asked) return true;
  }
  return false;
}

std::string last_spoken_text(const SpeechQueue& queue) {
  std::lock_guard g(queue.lock);
  return queue.spoken;
}

void clean_heard_text(VoiceThread& v, EarsReply reply, const ClipFacts& facts, Instant now) {
  if (!reply.text) {
    set_voice_note(v, reply.text.error());
    return;
  }
  const bool busy = work_in_hand(v);
  const std::string spoken = v.io.speech ? last_spoken_text(*v.io.speech) : std::string();
  const std::optional<Instant> saved = v.wake_until;
  const std::string heard = normalise_heard(*reply.text);

  enum class Outcome { Nothing, Woke, Kind };
  Outcome outcome = Outcome::Nothing;
  HeardKind kind;
  auto classify = [&](std::string_view text) {
    kind = classify_heard(text);
    outcome = Outcome::Kind;
  };

  auto credits = [&] {
    const std::string joined = joined_heard_words(heard);
    for (std::string_view phrase : {"thanks for watching", "thank you for watching",
                                    "thank you so much for watching", "please subscribe", "subtitles by"}) {
      if (joined.starts_with(phrase)) return true;
    }
    return false;
  };

  if (has_letter_or_digit(heard) && !credits()) {
    if (facts.talk_key || !facts.assistant_audible) {
      v.wake_until.reset();
      const bool in_window = saved && facts.started < *saved;
      const std::optional<std::string_view> rest = match_name_after_greeting(heard);
      if (rest && !rest->empty()) {
        classify(*rest);
      } else if (rest) {
        v.wake_until = now + wake_window;
        outcome = Outcome::Woke;
      } else if (facts.talk_key || in_window) {
        classify(heard);
      } else if (busy && is_stop_phrase(heard)) {
        classify(heard);
      } else if (facts.follow_up && !is_filler(heard) && !is_echo(heard, spoken)) {
        classify(heard);
      }
    } else {
      const std::vector<std::string> said = heard_words(spoken);
      const bool said_name = std::find(said.begin(), said.end(), "sorvel") != said.end();
      const std::optional<std::string_view> wake = said_name ? std::nullopt : find_wake_word(heard);
      if (wake && wake->empty()) {
        v.wake_until = now + wake_window;
        outcome = Outcome::Woke;
      } else if (wake) {
        classify(*wake);
      }
    }
  }

  if (outcome == Outcome::Nothing) {
    if (facts.talk_key) set_voice_note(v, voice_text::no_words);
    return;
  }

  if (outcome == Outcome::Kind && kind.what == HeardKind::Request && !facts.talk_key &&
      only_my_voice_is_on(*v.io.learning)) {
    const auto found = std::find_if(v.voice_verdicts.begin(), v.voice_verdicts.end(),
                                    [&](const auto& p) { return p.first == reply.number; });
    if (found == v.voice_verdicts.end()) {
      v.wake_until = saved;
      v.waiting_for_verdict.push_back(WaitingText{std::move(reply), facts, now});
      return;
    }
    if (found->second != VoiceVerdict::You) {
      v.wake_until = saved;
      switch (found->second) {
        case VoiceVerdict::NotSure:
          show_refusal(v, voice_text::not_sure);
          break;
        case VoiceVerdict::CannotCheck:
          show_refusal(v, voice_text::cannot_check);
          break;
        default: {
          const bool addressed = (saved && facts.started < *saved) || find_wake_word(heard).has_value();
          if (addressed) show_refusal(v, voice_text::not_you);
          break;
        }
      }
      return;
    }
  }

  if (outcome == Outcome::Woke) {
    quiet_voice(v, true);
    if (!v.wake_word_seen) v.wake_until.reset();
    return;
  }
  switch (kind.what) {
    case HeardKind::Stop:
      quiet_voice(v, false);
      v.follow_up_until.reset();
      if (busy) v.io.control->live_stop_all();
      return;
    case HeardKind::Goodbye:
      quiet_voice(v, false);
      v.follow_up_until.reset();
      v.wake_until.reset();
      return;
    case HeardKind::Woke:
    case HeardKind::Request:
      break;
  }
  quiet_voice(v, true);
  if (phase_busy(v)) link(v).show_text(voice_text::changing_course);
  v.io.control->live_redirect();
  // The mark is given back here, not only cleared: an answer that needs no
  // turn would otherwise leave the face listening with nobody to end it.
  if (v.holds_listening) v.io.control->live_give_listening();
  v.holds_listening = false;
  v.last_request_at = now;
  if (v.wake_word_seen) {
    v.follow_up_until = now + follow_up_window;
  } else {
    v.follow_up_until.reset();
  }
  (void)v.io.requests.send(Request::typed(std::move(kind.request)));
}

}  // namespace sorvel

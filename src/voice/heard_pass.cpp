// One pass of the voice thread: the talk key, the microphone's blocks, the
// workers' replies, the windows in which Sorvel listens without its name, and
// the face's listening phase, light and level.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "live/control.h"
#include "voice/heard_state.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration pass_sleep = 10ms;
constexpr Duration release_tail = 200ms;
constexpr Duration audible_after = 300ms;
constexpr Duration follow_up_window = 8s;
constexpr Duration verdict_wait = 5s;
constexpr std::size_t microphone_bound = 100;

bool is_working(ControlPhase phase) {
  return phase == ControlPhase::Working || phase == ControlPhase::Confirming;
}
bool is_held_off(ControlPhase phase) {
  return phase == ControlPhase::Paused || phase == ControlPhase::Stopped;
}

bool sorvel_audible(VoiceThread& v, Instant now) {
  if (!v.io.speech) return false;
  SpeechQueue& q = *v.io.speech;
  std::lock_guard g(q.lock);
  if (q.speaker && q.speaker->is_playing()) {
    q.last_playing = now;
    return true;
  }
  return q.last_playing && now - *q.last_playing < audible_after;
}

void voice_id_child(VoiceThread& v) {
  bool runs = false;
  bool only = false;
  {
    std::lock_guard g(v.io.learning->lock);
    runs = v.io.learning->recordings.has_value();
    only = v.io.learning->only_my_voice;
  }
  if (runs) {
    if (!v.voice_id_wanted) {
      v.voice_id_wanted = true;
      (void)v.io.to_voice_id.send(VoiceIdRequest{VoiceIdStart{}});
    }
  } else if (only != v.voice_id_wanted) {
    v.voice_id_wanted = only;
    (void)v.io.to_voice_id.send(only ? VoiceIdRequest{VoiceIdStart{}} : VoiceIdRequest{VoiceIdStop{}});
  }
}

void phase_upkeep(VoiceThread& v, ControlPhase phase) {
  if (is_working(phase)) v.last_request_at.reset();
  if (v.holds_listening && phase != ControlPhase::Listening) {
    v.holds_listening = false;
    // Only learning in progress is ended; a finished one keeps its message.
    if (learning_runs(*v.io.learning))
      stop_voice_learning(*v.io.learning, std::string(voice_text::learning_stopped));
    if (is_held_off(phase) || phase == ControlPhase::Typing) {
      reset_listening(v);
      v.talk_recording.reset();
    }
  }
  if (is_held_off(phase)) {
    v.wake_until.reset();
    if (v.io.speech && is_speaking(*v.io.speech)) {
      const bool said_and_shown =
          v.io.live->view()->with([](const LiveViewFields& f) { return f.shown_text && f.shown_is_said; });
      if (!said_and_shown) stop_speaking(*v.io.speech);
    }
  }
}

void talk_key_events(VoiceThread& v, Instant now) {
  bool down = false;
  while (v.io.talk_key.try_recv(down) == TryRecv::Item) {
    if (down) {
      if (v.io.speech) {
        stop_speaking(*v.io.speech);
        warm_up_voice(*v.io.speech);
      }
      (void)v.io.to_ears.send(EarsRequest{});
      reset_voice_level(v.detector);
      cancel_early_clip(v);
      v.clip = ClipRecord{};
      v.talk_recording.emplace();
      v.talk_release_at.reset();
      v.microphone_retry_at = now;
    } else if (v.talk_recording) {
      v.talk_release_at = now + release_tail;
    }
  }
}

void listen_block(VoiceThread& v, std::span<const float> block, Instant now, bool audible) {
  using State = ClipRecord::State;
  ClipRecord& clip = v.clip;
  v.recent_audio.append(block);
  const LevelEvent event = track_voice_level(v.detector, block);
  if (event == LevelEvent::Started) {
    clip = ClipRecord{};
    clip.state = State::Started;
    clip.facts = ClipFacts{now, false, v.follow_up_until.has_value() && !busy_or_recent(v, audible), audible};
  }
  if (clip.state != State::None) {
    if (audible) {
      clip.facts.assistant_audible = true;
      clip.since_audible = 0;
    } else {
      clip.since_audible += block.size();
    }
  }
  switch (event) {
    case LevelEvent::Paused: {
      const bool tail = clip.since_audible >= tail_samples_needed && clip.state != State::None &&
                        clip.facts.assistant_audible;
      const std::uint64_t number = send_clip(v, tail, clip.since_audible);
      clip.held.reset();
      clip.early_number = number;
      clip.state = State::EarlySent;
      break;
    }
    case LevelEvent::Resumed:
      cancel_early_clip(v);
      break;
    case LevelEvent::Ended: {
      ClipRecord ended = std::exchange(clip, ClipRecord{});
      switch (ended.state) {
        case State::None:
          break;
        case State::EarlySent:
          v.sent_clips.push_back(SentClip{ended.early_number, ended.facts});
          break;
        case State::Started: {
          const bool tail = ended.facts.assistant_audible && ended.since_audible >= tail_samples_needed;
          const std::uint64_t number = send_clip(v, tail, ended.since_audible);
          v.sent_clips.push_back(SentClip{number, ended.facts});
          break;
        }
        case State::EarlyHeld:
          clean_heard_text(v, std::move(*ended.held), ended.facts, now);
          break;
      }
      break;
    }
    case LevelEvent::Dropped:
      cancel_early_clip(v);
      clip = ClipRecord{};
      break;
    case LevelEvent::Started:
    case LevelEvent::None:
      break;
  }
}

void microphone(VoiceThread& v, Instant now, bool audible) {
  if (!v.wake_word_seen && !v.talk_recording && !v.learning_since) {
    v.microphone.reset();
    v.microphone_failures = 0;
    return;
  }
  if (!v.microphone && now >= v.microphone_retry_at) {
    auto [tx, rx] = make_channel<MicBlock>(microphone_bound);
    if (std::unique_ptr<MicCapture> capture = v.io.platform->start_audio_input(std::move(tx))) {
      v.microphone = OpenMicrophone{std::move(capture), std::move(rx)};
    } else {
      note_silent_microphone(v, now);
    }
  }
  MicBlock block;
  while (v.microphone) {
    const TryRecv got = v.microphone->blocks.try_recv(block);
    if (got == TryRecv::Empty) break;
    // A capture that ended without its failure block failed all the same.
    if (got == TryRecv::Closed || block.failed) {
      note_silent_microphone(v, now);
      break;
    }
    v.microphone_failures = 0;
    v.level = block_level(block.samples);
    if (v.talk_recording) {
      std::vector<float>& rec = *v.talk_recording;
      if (rec.size() < talk_recording_limit) {
        const std::size_t room = talk_recording_limit - rec.size();
        rec.insert(rec.end(), block.samples.begin(),
                   block.samples.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.samples.size())));
      }
      if (rec.size() >= talk_recording_limit) v.talk_release_at = now;
    } else if (v.learning_since) {
      learning_block(v, block.samples, audible);
    } else {
      listen_block(v, block.samples, now, audible);
    }
  }
}

void talk_key_end(VoiceThread& v, Instant now) {
  if (!v.talk_recording || !v.talk_release_at || now < *v.talk_release_at) return;
  std::vector<float> recording = std::move(*v.talk_recording);
  v.talk_recording.reset();
  v.talk_release_at.reset();
  if (has_speech(recording)) {
    const std::uint64_t number = send_to_ears(v, std::move(recording));
    v.sent_clips.push_back(SentClip{number, ClipFacts{now, true, false, false}});
  } else {
    set_voice_note(v, voice_text::no_words);
  }
}

void voice_id_replies(VoiceThread& v, Instant now) {
  VoiceIdReply reply;
  while (v.io.from_voice_id.try_recv(reply) == TryRecv::Item) {
    if (v.learning_awaited && *v.learning_awaited == reply.number) {
      learning_reply(v, reply, now);
    } else {
      add_verdict(v, reply.number, voice_verdict(*v.io.learning, reply.print));
    }
  }
}

void ears_replies(VoiceThread& v, Instant now) {
  using State = ClipRecord::State;
  EarsReply reply;
  while (v.io.from_ears.try_recv(reply) == TryRecv::Item) {
    if (v.cut_in_awaited && *v.cut_in_awaited == reply.number) {
      cut_in_reply(v, reply);
      continue;
    }
    const auto sent = std::find_if(v.sent_clips.begin(), v.sent_clips.end(),
                                   [&](const SentClip& s) { return s.number == reply.number; });
    if (sent != v.sent_clips.end()) {
      const ClipFacts facts = sent->facts;
      v.sent_clips.erase(sent);
      clean_heard_text(v, std::move(reply), facts, now);
    } else if ((v.clip.state == State::EarlySent || v.clip.state == State::EarlyHeld) &&
               v.clip.early_number == reply.number) {
      v.clip.state = State::EarlyHeld;
      v.clip.held = std::move(reply);
    }
  }
}

void waiting_texts(VoiceThread& v, Instant now) {
  std::vector<WaitingText> waiting = std::exchange(v.waiting_for_verdict, {});
  for (WaitingText& w : waiting) {
    const std::uint64_t number = w.reply.number;
    const bool judged = std::any_of(v.voice_verdicts.begin(), v.voice_verdicts.end(),
                                    [&](const auto& p) { return p.first == number; });
    if (judged) {
      clean_heard_text(v, std::move(w.reply), w.facts, now);
    } else if (std::chrono::duration_cast<std::chrono::seconds>(now - w.since) >= verdict_wait) {
      add_verdict(v, number, VoiceVerdict::CannotCheck);
      clean_heard_text(v, std::move(w.reply), w.facts, now);
    } else {
      v.waiting_for_verdict.push_back(std::move(w));
    }
  }
}

std::uint8_t light_level(float level) {
  const float scaled = level * 500.0f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(scaled, 100.0f));
}

void windows_and_mark(VoiceThread& v, Instant now, bool audible, ControlPhase phase) {
  const bool hearing = v.detector.recording || !v.sent_clips.empty() || !v.waiting_for_verdict.empty();
  const bool busy = busy_or_recent(v, audible);
  if (v.follow_up_until) {
    if (is_held_off(phase)) {
      v.follow_up_until.reset();
    } else if (busy) {
      v.follow_up_until = now + follow_up_window;
    } else if (now > *v.follow_up_until && !hearing) {
      v.follow_up_until.reset();
    }
  }
  const bool follow_up = v.follow_up_until.has_value() && !busy;
  bool wake_open = v.wake_until.has_value();
  if (wake_open && !hearing && now >= *v.wake_until) {
    v.wake_until.reset();
    wake_open = false;
  }
  const bool talking = v.talk_recording && !v.talk_recording->empty();
  const bool learning = learning_runs(*v.io.learning);

  if (wake_open || talking || follow_up) {
    if (!v.holds_listening) v.holds_listening = v.io.control->live_take_listening();
  } else if (learning && !v.holds_listening) {
    v.holds_listening = v.io.control->live_take_listening();
  } else if (!learning && v.holds_listening) {
    v.holds_listening = v.io.control->live_give_listening();
  }

  bool light = false;
  if (talking) {
    light = true;
  } else if (wake_open || follow_up || learning) {
    light = v.detector.recording;
  }
  const std::uint8_t level = light_level(v.level);
  v.io.live->view()->with([&](LiveViewFields& f) {
    f.voice_flag = light;
    f.voice_level = level;
  });
}

void lost_voice(VoiceThread& v) {
  if (!v.io.speech) return;
  bool failed = false;
  {
    std::lock_guard g(v.io.speech->lock);
    failed = std::exchange(v.io.speech->voice_failed, false);
  }
  if (failed) set_voice_note(v, voice_text::lost_voice);
}

}  // namespace

bool learning_runs(VoiceLearning& learning) {
  std::lock_guard g(learning.lock);
  return learning.recordings.has_value();
}

bool voice_pass(VoiceThread& v) {
  if (v.io.stop && v.io.stop->load()) return false;
  Instant now = v.io.platform->clock_now();

  const bool wake_word = v.io.learning->wake_word.load();
  if (wake_word != v.wake_word_seen) {
    v.wake_word_seen = wake_word;
    if (wake_word) {
      (void)v.io.to_ears.send(EarsRequest{});
    } else {
      reset_listening(v);
    }
  }

  if (v.io.speech) {
    const bool speak = v.io.learning->speak.load();
    v.io.speech->muted = !speak;
    if (!speak) stop_speaking(*v.io.speech);
  }

  voice_id_child(v);

  now = v.io.platform->clock_now();
  learning_upkeep(v, now);

  const bool audible = sorvel_audible(v, now);
  const ControlPhase phase = v.io.control->live_phase();
  phase_upkeep(v, phase);
  talk_key_events(v, now);
  microphone(v, now, audible);
  talk_key_end(v, now);
  voice_id_replies(v, now);
  ears_replies(v, now);
  waiting_texts(v, now);
  cut_in_check(v, now, audible);
  windows_and_mark(v, now, audible, phase);
  lost_voice(v);
  return true;
}

void voice_thread(VoiceThread v) {
  while (voice_pass(v)) v.io.platform->sleep(pass_sleep);
}

}  // namespace sorvel

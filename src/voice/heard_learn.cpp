// Learning the person's voice from the voice thread: one sentence at a time
// through the detector, each sent to the Voice ID thread for its print, and
// learning ended when the person turns to other work or falls silent.
#include <chrono>
#include <mutex>

#include "live/control.h"
#include "voice/heard_state.h"

namespace sorvel {

void learning_upkeep(VoiceThread& v, Instant now) {
  const bool runs = learning_runs(*v.io.learning);
  if (runs && !v.learning_since) {
    reset_listening(v);
    if (v.io.speech) stop_speaking(*v.io.speech);
    v.learning_since = now;
    v.microphone_retry_at = now;
    return;
  }
  if (!runs && v.learning_since) {
    v.learning_since.reset();
    v.learning_awaited.reset();
    reset_voice_level(v.detector);
    return;
  }
  if (!runs) return;
  const ControlPhase phase = v.io.control->live_phase();
  const bool other_work = phase == ControlPhase::Working || phase == ControlPhase::Confirming ||
                          phase == ControlPhase::Typing || v.talk_recording.has_value();
  if (other_work) {
    stop_voice_learning(*v.io.learning, std::string(voice_text::learning_stopped));
  } else if (std::chrono::duration_cast<std::chrono::seconds>(now - *v.learning_since) >=
             std::chrono::seconds(60)) {
    stop_voice_learning(*v.io.learning, std::string(voice_text::learning_silent));
  }
}

void learning_block(VoiceThread& v, std::span<const float> block, bool audible) {
  // Nothing is recorded while the last sentence is judged or Sorvel talks.
  if (v.learning_awaited || audible) {
    reset_voice_level(v.detector);
    return;
  }
  if (track_voice_level(v.detector, block) != LevelEvent::Ended) return;
  const std::span<const float> trimmed = trim_silence(v.detector.clip);
  if (trimmed.size() >= learning_samples_needed) {
    const std::uint64_t number = ++v.counter;
    v.learning_awaited = number;
    (void)v.io.to_voice_id.send(
        VoiceIdRequest{HeardClip{std::vector<float>(trimmed.begin(), trimmed.end()), number}});
  } else {
    std::lock_guard g(v.io.learning->lock);
    v.io.learning->message = std::string(voice_text::too_short);
  }
}

void learning_reply(VoiceThread& v, const VoiceIdReply& reply, Instant now) {
  v.learning_awaited.reset();
  v.learning_since = now;
  take_learning_recording(*v.io.learning, reply.print);
}

}  // namespace sorvel

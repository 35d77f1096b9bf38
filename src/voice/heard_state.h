#pragma once
// The voice thread's own state and the clip operations that act on it. The
// thread is the one place the microphone is listened to: it runs one pass
// every 10 ms (voice_pass), never blocking on a channel, so a test can run the
// passes one by one on a scripted clock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brain/request.h"
#include "channel.h"
#include "live/view.h"
#include "system/platform.h"
#include "voice/ears.h"
#include "voice/speech_queue.h"
#include "voice/split.h"
#include "voice/who_record.h"
#include "voice/who_worker.h"

namespace sorvel {

class ControlState;

// What the voice thread notes about one clip when it begins.
struct ClipFacts {
  Instant started{0};
  bool talk_key = false;
  // The follow-up window was open and Sorvel was neither busy nor just done.
  bool follow_up = false;
  // Sorvel's voice could be heard at some time during the clip.
  bool assistant_audible = false;
  bool operator==(const ClipFacts&) const = default;
};

// The utterance the detector is recording.
struct ClipRecord {
  enum class State : std::uint8_t { None, Started, EarlySent, EarlyHeld };
  State state = State::None;
  std::uint64_t early_number = 0;
  std::optional<EarsReply> held;  // for EarlyHeld
  ClipFacts facts;
  // Samples recorded since the last block during which Sorvel was audible.
  std::size_t since_audible = 0;
};

struct SentClip {
  std::uint64_t number = 0;
  ClipFacts facts;
};

// A heard text held back until Voice ID has judged its clip.
struct WaitingText {
  EarsReply reply;
  ClipFacts facts;
  Instant since{0};
};

// The newest samples of plain listening, appended in place.
class SoundRing {
 public:
  explicit SoundRing(std::size_t capacity) : samples_(capacity) {}
  void append(std::span<const float> block);
  // Oldest first.
  std::vector<float> copy() const;
  void clear() { filled_ = next_ = 0; }

 private:
  std::vector<float> samples_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

inline constexpr std::size_t recent_audio_samples = 35'200;     // 2.2 s
inline constexpr std::size_t talk_recording_limit = 448'000;    // 28 s
inline constexpr std::size_t tail_samples_needed = 24'000;      // 1.5 s
inline constexpr std::size_t learning_samples_needed = 24'000;  // 1.5 s
inline constexpr std::size_t most_voice_verdicts = 20;
inline constexpr std::size_t most_prompt_title_bytes = 400;

namespace voice_text {
inline constexpr std::string_view no_words = "I did not hear any words.";
inline constexpr std::string_view no_microphone = "I cannot hear your microphone.";
inline constexpr std::string_view lost_voice = "I lost my voice, so I only write.";
inline constexpr std::string_view changing_course = "Changing course after this step…";
inline constexpr std::string_view not_sure = "I'm not sure that was you. Say it again, or hold the talk key.";
inline constexpr std::string_view cannot_check =
    "I cannot check whose voice that is. Hold the talk key, or type.";
inline constexpr std::string_view not_you = "I only answer to my user's voice.";
inline constexpr std::string_view learning_stopped = "Learning stopped. Nothing was changed.";
inline constexpr std::string_view learning_silent = "I heard nothing for a minute, so I stopped listening.";
inline constexpr std::string_view too_short = "That was too short. Read the whole sentence.";
inline constexpr std::string_view prompt = "Commands for the assistant called Sorvel.";
}  // namespace voice_text

// What the app run hands the voice thread.
struct VoiceLinks {
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  std::optional<LiveLink> live;
  std::shared_ptr<VoiceLearning> learning;
  std::shared_ptr<EarsCancelList> cancel_list;
  std::shared_ptr<SpeechQueue> speech;  // empty without spoken output
  Receiver<bool> talk_key;
  Sender<EarsRequest> to_ears;
  Receiver<EarsReply> from_ears;
  Sender<VoiceIdRequest> to_voice_id;
  Receiver<VoiceIdReply> from_voice_id;
  Sender<Request> requests;
  std::shared_ptr<std::atomic<bool>> stop;
  // Whether a file job runs; none counts as no.
  std::function<bool()> job_running;
  bool wake_word = false;  // the setting at start
};

struct OpenMicrophone {
  std::unique_ptr<MicCapture> capture;
  Receiver<MicBlock> blocks;
};

struct VoiceThread {
  explicit VoiceThread(VoiceLinks links);

  VoiceLinks io;

  std::uint64_t counter = 0;
  std::optional<OpenMicrophone> microphone;
  Instant microphone_retry_at{0};
  std::uint32_t microphone_failures = 0;
  float level = 0;

  VoiceLevel detector;
  SoundRing recent_audio{recent_audio_samples};
  ClipRecord clip;
  std::vector<SentClip> sent_clips;
  std::vector<std::pair<std::uint64_t, VoiceVerdict>> voice_verdicts;  // oldest first
  std::vector<WaitingText> waiting_for_verdict;

  std::optional<std::vector<float>> talk_recording;
  std::optional<Instant> talk_release_at;

  std::optional<Instant> wake_until;
  std::optional<Instant> follow_up_until;
  std::optional<Instant> last_request_at;
  bool wake_word_seen = false;
  bool voice_id_wanted = false;
  bool holds_listening = false;

  // Voice learning: tracked while the timer is set.
  std::optional<Instant> learning_since;
  std::optional<std::uint64_t> learning_awaited;
  // Cutting in while Sorvel speaks.
  std::optional<std::uint64_t> cut_in_awaited;
  Instant last_cut_in_check{0};
};

// One pass of the voice thread; false once the stop flag is set.
bool voice_pass(VoiceThread& v);
// Runs passes 10 ms apart until the stop flag is set.
void voice_thread(VoiceThread v);

// --- clip operations (heard_text.cpp) -------------------------------------
std::uint64_t send_to_ears(VoiceThread& v, std::vector<float> samples);
std::uint64_t send_clip(VoiceThread& v, bool tail, std::size_t tail_length);
void cancel_early_clip(VoiceThread& v);
void reset_listening(VoiceThread& v);
void note_silent_microphone(VoiceThread& v, Instant now);
bool busy_or_recent(VoiceThread& v, bool audible);
void clean_heard_text(VoiceThread& v, EarsReply reply, const ClipFacts& facts, Instant now);
std::string last_spoken_text(const SpeechQueue& queue);
// The prompt for the ears: the name and the titles of the open windows that
// fit in 400 bytes.
std::string ears_prompt(const std::vector<OpenWindow>& windows);
void set_voice_note(VoiceThread& v, std::string_view text);
// A turn works or waits for a confirmation, or a file job runs.
bool work_in_hand(VoiceThread& v);
void add_verdict(VoiceThread& v, std::uint64_t number, VoiceVerdict verdict);

// --- voice learning (heard_learn.cpp) ---------------------------------------
void learning_upkeep(VoiceThread& v, Instant now);
void learning_block(VoiceThread& v, std::span<const float> block, bool audible);
void learning_reply(VoiceThread& v, const VoiceIdReply& reply, Instant now);
bool learning_runs(VoiceLearning& learning);

// --- cutting in (heard_cut_in.cpp) ------------------------------------------
void cut_in_check(VoiceThread& v, Instant now, bool audible);
void cut_in_reply(VoiceThread& v, const EarsReply& reply);

}  // namespace sorvel

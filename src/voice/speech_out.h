#pragma once
// The speech output worker: it takes the queue's sentences one at a time and
// makes samples for each, English ones through the voice-process child (a
// hidden mode of Sorvel's own program file), Bengali ones through Sarvam,
// and hands them to the Speaker. A stop that came while samples were being
// made always wins: they come back to a new generation and are dropped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "result.h"
#include "system/helper_child.h"
#include "system/platform.h"
#include "voice/sarvam.h"
#include "voice/speech_queue.h"

namespace sorvel {

inline constexpr const char* voice_not_started = "My voice could not be started.";
inline constexpr const char* voice_stopped = "My voice stopped.";
// The largest frame the child may send: 120 s of 16-bit samples at 24000 Hz.
inline constexpr std::uint32_t most_voice_frame_bytes = 5'760'000;

// Cuts a child's reads short: when a frame takes longer than the limit, or
// when Sorvel shuts down, the child is ended so the blocked read returns.
class VoiceChildGuard {
 public:
  explicit VoiceChildGuard(std::chrono::milliseconds frame_limit);
  ~VoiceChildGuard();
  VoiceChildGuard(const VoiceChildGuard&) = delete;
  VoiceChildGuard& operator=(const VoiceChildGuard&) = delete;

  // The child is about to be read from: the limit starts now. A guard that
  // was closed ends the child at once.
  void arm(HelperChild& child);
  // The read is over (or the child is about to be dropped).
  void disarm();
  // Ends the child being read from, and every later one, for good.
  void close();

 private:
  void watch();

  const std::chrono::milliseconds limit_;
  std::mutex lock_;
  std::condition_variable changed_;
  HelperChild* child_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
  bool closed_ = false;
  bool ending_ = false;
  std::thread watcher_;
};

struct LocalVoice {
  HelperChildPtr child;  // none until the first warm-up or local sentence
  std::filesystem::path program_path;
  std::filesystem::path voice_folder;
  PlatformPtr platform;
  bool boy = false;
  ChildStarter start_child = start_helper_child;
  std::shared_ptr<VoiceChildGuard> guard = std::make_shared<VoiceChildGuard>(std::chrono::seconds(60));
};

// Samples for one Bengali sentence.
using SarvamSpeech = std::function<Result<std::vector<float>>(const SarvamVoice&, std::string_view)>;

struct SpeechWorker {
  LocalVoice local;
  SarvamVoice sarvam;
  std::shared_ptr<SpeechQueue> queue;
  SarvamSpeech sarvam_speech = sarvam_text_to_speech;
};

// The request line for one sentence: the speaker and speed of the voice, a
// tab, the sentence with its tabs and line breaks made spaces.
std::string voice_request_line(bool boy, std::string_view sentence);

// The boy voice said 1.15 times as fast, by linear reading.
std::vector<float> speed_up(std::span<const float> samples);

// One reply frame; anything but a whole frame of at most 5,760,000 bytes is
// "My voice stopped.".
[[nodiscard]] Result<std::vector<float>> read_voice_frame(HelperChild& child, VoiceChildGuard& guard);

// Starts the child when none runs and waits for its ready frame.
[[nodiscard]] Done start_voice_process(LocalVoice& voice);

// The samples of one sentence, with one new child and a second try when the
// child breaks.
[[nodiscard]] Result<std::vector<float>> speak_with_voice_process(LocalVoice& voice,
                                                                  std::string_view sentence);

// Runs until the queue's quit is set.
void speech_out_loop(SpeechQueue& queue, SpeechWorker& worker);

// The speech output thread's body; the child ends with the worker.
void speech_out_thread(SpeechWorker worker);

// The speech output thread as the app run holds it. Stopping cuts the voice
// off, ends a child blocked on a frame and joins the thread.
class SpeechOutThread {
 public:
  SpeechOutThread() = default;
  explicit SpeechOutThread(SpeechWorker worker);
  SpeechOutThread(SpeechOutThread&&) noexcept;
  SpeechOutThread& operator=(SpeechOutThread&&) noexcept;
  ~SpeechOutThread() { stop(); }

  void stop();

 private:
  std::shared_ptr<SpeechQueue> queue_;
  std::shared_ptr<VoiceChildGuard> guard_;
  std::thread thread_;
};

}  // namespace sorvel

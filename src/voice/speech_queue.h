#pragma once
// The shared state of spoken output. Whatever part of Sorvel says something
// hands its text here; the queue cuts the text into sentences as it grows, so
// speech can begin while an answer is still arriving. The worker that turns
// the sentences into sound reads the same state under the same lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "system/platform.h"

namespace sorvel {

struct SpeechQueue {
  SpeechQueue(PlatformPtr platform, std::shared_ptr<Speaker> speaker)
      : platform(std::move(platform)), speaker(std::move(speaker)) {}

  const PlatformPtr platform;              // for clock_now only
  const std::shared_ptr<Speaker> speaker;  // may be empty (nothing plays)

  // One lock guards every field below except `wake` and `muted`.
  mutable std::mutex lock;
  std::condition_variable woken;  // the worker waits here for `wake` to change

  std::string last_text;  // the whole text of the latest queue_words
  std::string pending;    // received, not yet cut into sentences
  std::deque<std::string> sentences;
  std::string spoken;  // everything queued since the last stop
  Instant last_append{0};
  std::optional<Instant> last_playing;
  std::uint64_t generation = 0;  // one up per stop_speaking
  bool speaking = false;
  bool stopped = false;
  bool warm_up = false;
  bool quit = false;
  bool voice_failed = false;

  std::atomic<std::uint32_t> wake{0};
  std::atomic<bool> muted{false};
};

std::shared_ptr<SpeechQueue> new_speech_queue(PlatformPtr platform, std::shared_ptr<Speaker> speaker);

// Hands over the whole answer text so far; only what grew is new.
void queue_words(SpeechQueue& queue, std::string_view text);
// The answer is complete: what is pending becomes a sentence too.
void end_words(SpeechQueue& queue);
// Cuts the voice off at once; samples being made come back to a new
// generation and are not played.
void stop_speaking(SpeechQueue& queue);
void warm_up_voice(SpeechQueue& queue);
bool is_speaking(const SpeechQueue& queue);

// Under the queue's lock: takes all of `pending` as one sentence (when it
// holds a letter or digit).
void flush_words(SpeechQueue& queue);

// The first sentence cut point of `text`: the byte length of the sentence, or
// none when no cut point is there yet.
std::optional<std::size_t> sentence_cut(std::string_view text);

}  // namespace sorvel

#include "voice/speech_queue.h"

#include "unicode.h"

namespace sorvel {

namespace {

bool holds_letter_or_digit(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_letter_or_digit(next_code_point(text, pos))) return true;
  }
  return false;
}

// A piece enters the sentence queue trimmed, and only when it has something
// to say (a lone line feed or "..." is dropped).
void add_sentence(SpeechQueue& queue, std::string_view piece) {
  if (!holds_letter_or_digit(piece)) return;
  queue.sentences.emplace_back(trim(piece));
}

}  // namespace

std::optional<std::size_t> sentence_cut(std::string_view text) {
  constexpr std::size_t long_sentence = 200;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c == U'\n' || c == U'\u0964') return pos;
    if (c == U' ' && start >= long_sentence) return pos;
    if (c == U'.' || c == U'!' || c == U'?') {
      if (pos >= text.size()) return std::nullopt;
      std::size_t after = pos;
      if (is_white_space(next_code_point(text, after))) return pos;
    }
  }
  return std::nullopt;
}

std::shared_ptr<SpeechQueue> new_speech_queue(PlatformPtr platform, std::shared_ptr<Speaker> speaker) {
  return std::make_shared<SpeechQueue>(std::move(platform), std::move(speaker));
}

void flush_words(SpeechQueue& queue) {
  std::string all = std::move(queue.pending);
  queue.pending.clear();
  add_sentence(queue, all);
}

void queue_words(SpeechQueue& queue, std::string_view text) {
  if (queue.muted.load()) return;
  std::lock_guard g(queue.lock);
  if (queue.stopped) {
    queue.stopped = false;
    queue.spoken.clear();
  }
  std::string_view added = text;
  if (text.starts_with(queue.last_text)) {
    added = text.substr(queue.last_text.size());
  } else {
    flush_words(queue);
    queue.spoken += ' ';
  }
  queue.last_text.assign(text);
  queue.last_append = queue.platform ? queue.platform->clock_now() : Instant{0};
  queue.spoken += added;
  queue.pending += added;

  std::size_t used = 0;
  std::string_view rest = queue.pending;
  while (auto cut = sentence_cut(rest)) {
    add_sentence(queue, rest.substr(0, *cut));
    rest.remove_prefix(*cut);
    used += *cut;
  }
  queue.pending.erase(0, used);

  queue.wake.fetch_add(1);
  queue.woken.notify_one();
}

void end_words(SpeechQueue& queue) {
  {
    std::lock_guard g(queue.lock);
    flush_words(queue);
  }
  queue.wake.fetch_add(1);
  queue.woken.notify_one();
}

void stop_speaking(SpeechQueue& queue) {
  std::lock_guard g(queue.lock);
  ++queue.generation;
  queue.last_text.clear();
  queue.pending.clear();
  queue.sentences.clear();
  queue.stopped = true;
  if (queue.speaker) queue.speaker->clear();
}

void warm_up_voice(SpeechQueue& queue) {
  if (queue.muted.load()) return;
  {
    std::lock_guard g(queue.lock);
    queue.warm_up = true;
  }
  queue.wake.fetch_add(1);
  queue.woken.notify_one();
}

bool is_speaking(const SpeechQueue& queue) {
  std::lock_guard g(queue.lock);
  if (!queue.sentences.empty() || !queue.pending.empty() || queue.speaking) return true;
  return queue.speaker && queue.speaker->is_playing();
}

}  // namespace sorvel

#include "voice/speech_out.h"

#include <array>
#include <charconv>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

// The f32 nearest to 1.15, widened, is where output sample 1 is read.
constexpr float boy_rate = 1.15f;

bool holds_bengali(std::string_view sentence) {
  bool found = false;
  for_each_code_point(sentence, [&](char32_t c) { found = found || (c >= 0x0980 && c <= 0x09FF); });
  return found;
}

// The speed in the shortest form that reads back as the same f32.
std::string speed_text(float speed) {
  std::array<char, 32> out{};
  const auto [end, error] = std::to_chars(out.data(), out.data() + out.size(), speed);
  return error == std::errc() ? std::string(out.data(), end) : std::string("1");
}

// Writes the line and reads its frame; any failure drops the child.
Result<std::vector<float>> ask_child(LocalVoice& voice, const std::string& line) {
  Result<std::vector<float>> answer = fail(voice_stopped);
  if (Done written = voice.child->write_all(line); written)
    answer = read_voice_frame(*voice.child, *voice.guard);
  if (!answer) voice.child.reset();
  return answer;
}

}  // namespace

VoiceChildGuard::VoiceChildGuard(std::chrono::milliseconds frame_limit)
    : limit_(frame_limit), watcher_([this] { watch(); }) {}

VoiceChildGuard::~VoiceChildGuard() {
  {
    std::lock_guard g(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

void VoiceChildGuard::arm(HelperChild& child) {
  std::lock_guard g(lock_);
  child_ = &child;
  deadline_ = std::chrono::steady_clock::now() + limit_;
  if (closed_) child.end_now();
  changed_.notify_all();
}

void VoiceChildGuard::disarm() {
  std::lock_guard g(lock_);
  child_ = nullptr;
  changed_.notify_all();
}

void VoiceChildGuard::close() {
  std::lock_guard g(lock_);
  closed_ = true;
  if (child_) child_->end_now();
  changed_.notify_all();
}

void VoiceChildGuard::watch() {
  std::unique_lock g(lock_);
  while (!ending_) {
    if (!child_) {
      changed_.wait(g);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
      // A synthesiser that never answers would hold the voice for good.
      child_->end_now();
      child_ = nullptr;
      continue;
    }
    changed_.wait_until(g, deadline_);
  }
}

std::string voice_request_line(bool boy, std::string_view sentence) {
  std::string line = boy ? "16 " + speed_text(1.0f / boy_rate) : std::string("3 1");
  line += '\t';
  for (char c : sentence) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

std::vector<float> speed_up(std::span<const float> samples) {
  const auto count = static_cast<std::size_t>(static_cast<float>(samples.size()) / boy_rate);
  return resample_linear(samples, static_cast<double>(boy_rate), count);
}

Result<std::vector<float>> read_voice_frame(HelperChild& child, VoiceChildGuard& guard) {
  guard.arm(child);
  struct Disarm {
    VoiceChildGuard& guard;
    ~Disarm() { guard.disarm(); }
  } disarm{guard};
  std::array<char, 4> head{};
  if (!child.read_exact(head)) return fail(voice_stopped);
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(head[i]);
  if (count > most_voice_frame_bytes) return fail(voice_stopped);
  std::string body(count, '\0');
  if (!child.read_exact(body)) return fail(voice_stopped);
  std::vector<float> samples(count / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(body[2 * i]) |
                                                 (static_cast<unsigned char>(body[2 * i + 1]) << 8));
    samples[i] = static_cast<std::int16_t>(bits) / 32768.0f;
  }
  return samples;
}

Done start_voice_process(LocalVoice& voice) {
  if (voice.child) return done();
  ChildCommand command{voice.program_path,   {"voice-process", path_to_utf8(voice.voice_folder)},
                       ChildStream::Piped,   ChildStream::Piped,
                       ChildStream::Nowhere, std::nullopt,
                       std::nullopt};
  command.job = ChildJob::App;
  Result<HelperChildPtr> started = voice.start_child(command);
  if (!started || !*started) return fail(voice_not_started);
  HelperChildPtr child = std::move(*started);
  if (!child->has_input_pipe() || !child->has_output_pipe()) return fail(voice_not_started);
  if (Result<std::vector<float>> ready = read_voice_frame(*child, *voice.guard); !ready)
    return fail(ready.error());
  voice.child = std::move(child);
  return done();
}

Result<std::vector<float>> speak_with_voice_process(LocalVoice& voice, std::string_view sentence) {
  const std::string line = voice_request_line(voice.boy, sentence);
  if (Done started = start_voice_process(voice); !started) return fail(started.error());
  Result<std::vector<float>> samples = ask_child(voice, line);
  if (!samples) {
    if (Done started = start_voice_process(voice); !started) return fail(started.error());
    samples = ask_child(voice, line);
    if (!samples) return fail(voice_stopped);
  }
  if (voice.boy) return speed_up(*samples);
  return samples;
}

void speech_out_loop(SpeechQueue& queue, SpeechWorker& worker) {
  for (;;) {
    std::unique_lock g(queue.lock);
    if (queue.sentences.empty() && !queue.warm_up && !queue.quit) {
      const std::uint32_t seen = queue.wake.load();
      queue.woken.wait_for(g, 50ms, [&] { return queue.wake.load() != seen; });
    }
    if (queue.quit) return;
    const std::string_view trimmed = trim(queue.pending);
    if (!trimmed.empty() && (trimmed.ends_with('.') || trimmed.ends_with('!') || trimmed.ends_with('?') ||
                             trimmed.ends_with("\u0964"))) {
      const Instant now = queue.platform ? queue.platform->clock_now() : Instant{0};
      if (now >= queue.last_append && now - queue.last_append >= 400ms) flush_words(queue);
    }
    bool warm_up = false;
    std::string sentence;
    if (!queue.sentences.empty()) {
      sentence = std::move(queue.sentences.front());
      queue.sentences.pop_front();
    } else if (queue.warm_up) {
      queue.warm_up = false;
      warm_up = true;
    } else {
      continue;
    }
    const std::uint64_t generation = queue.generation;
    queue.speaking = !warm_up;
    g.unlock();

    Result<std::vector<float>> samples = std::vector<float>{};
    if (warm_up) {
      if (Done started = start_voice_process(worker.local); !started) samples = fail(started.error());
    } else if (holds_bengali(sentence)) {
      samples = worker.sarvam_speech(worker.sarvam, sentence);
    } else {
      samples = speak_with_voice_process(worker.local, sentence);
    }

    g.lock();
    queue.speaking = false;
    if (!samples) {
      // The words are not shown: the voice thread says the voice is lost.
      queue.voice_failed = true;
      queue.sentences.clear();
      queue.pending.clear();
    } else if (queue.generation == generation && !samples->empty() && queue.speaker) {
      queue.speaker->push(*samples);
    }
  }
}

void speech_out_thread(SpeechWorker worker) {
  if (worker.queue) speech_out_loop(*worker.queue, worker);
  worker.local.guard->disarm();
  worker.local.child.reset();
}

SpeechOutThread::SpeechOutThread(SpeechWorker worker)
    : queue_(worker.queue), guard_(worker.local.guard), thread_(speech_out_thread, std::move(worker)) {}

SpeechOutThread::SpeechOutThread(SpeechOutThread&& other) noexcept
    : queue_(std::move(other.queue_)), guard_(std::move(other.guard_)), thread_(std::move(other.thread_)) {}

SpeechOutThread& SpeechOutThread::operator=(SpeechOutThread&& other) noexcept {
  if (this != &other) {
    stop();
    queue_ = std::move(other.queue_);
    guard_ = std::move(other.guard_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void SpeechOutThread::stop() {
  if (queue_) {
    stop_speaking(*queue_);
    {
      std::lock_guard g(queue_->lock);
      queue_->quit = true;
    }
    queue_->wake.fetch_add(1);
    queue_->woken.notify_all();
  }
  // A child blocked on a frame would keep the join waiting for ever.
  if (guard_) guard_->close();
  if (thread_.joinable()) thread_.join();
  queue_.reset();
  guard_.reset();
}

}  // namespace sorvel

#include "voice/audio.h"

#include <algorithm>
#include <chrono>

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration pass_sleep = 10ms;
constexpr Duration full_channel_retry = 2ms;
constexpr Duration idle_limit = 2s;
constexpr std::uint32_t most_frames_per_pass = 2400;

// False when the capture was stopped while the channel stayed full. A gone
// receiver counts as sent: capture goes on until it is stopped.
bool send_block(Sender<MicBlock>& blocks, const MicBlock& block, const std::atomic<bool>& stop,
                const AudioTiming& timing) {
  for (;;) {
    if (blocks.try_send(block)) return true;
    if (!blocks.receiver_alive()) return true;
    if (stop.load()) return false;
    timing.sleep(full_channel_retry);
  }
}

}  // namespace

void capture_loop(const CaptureOpener& open, Sender<MicBlock> blocks,
                  const std::shared_ptr<std::atomic<bool>>& stop, const AudioTiming& timing) {
  auto device = open();
  if (device && *device) {
    std::vector<float> buffer;
    for (;;) {
      if (stop->load()) return;
      bool failed = false;
      for (;;) {
        auto size = (*device)->next_packet_size();
        if (!size) {
          failed = true;
          break;
        }
        if (*size == 0) break;
        auto packet = (*device)->take_packet();
        if (!packet) {
          failed = true;
          break;
        }
        if (packet->silent || !packet->data)
          buffer.insert(buffer.end(), packet->frames, 0.0f);
        else
          buffer.insert(buffer.end(), packet->data, packet->data + packet->frames);
        if (!(*device)->release_packet(packet->frames)) {
          failed = true;
          break;
        }
      }
      if (failed) break;
      std::size_t cut = 0;
      while (buffer.size() - cut >= MicBlock::samples_per_block) {
        MicBlock block;
        block.samples.assign(buffer.begin() + cut, buffer.begin() + cut + MicBlock::samples_per_block);
        cut += MicBlock::samples_per_block;
        if (!send_block(blocks, block, *stop, timing)) return;
      }
      buffer.erase(buffer.begin(), buffer.begin() + cut);
      timing.sleep(pass_sleep);
    }
  }
  // The failure must reach the voice thread even while the channel is full,
  // or it would wait on a silent microphone for ever.
  MicBlock failed;
  failed.failed = true;
  if (!stop->load()) (void)send_block(blocks, failed, *stop, timing);
}

void SpeakerQueue::signal() {
  {
    // Under the lock, so a waiter between its check and its sleep is not missed.
    std::lock_guard g(lock);
    wake.fetch_add(1);
  }
  woken.notify_all();
}

QueueSpeaker::~QueueSpeaker() {
  {
    std::lock_guard g(queue_->lock);
    queue_->closed = true;
  }
  queue_->signal();
}

void QueueSpeaker::push(const std::vector<float>& samples) {
  {
    std::lock_guard g(queue_->lock);
    queue_->samples.insert(queue_->samples.end(), samples.begin(), samples.end());
  }
  queue_->signal();
}

void QueueSpeaker::clear() {
  std::lock_guard g(queue_->lock);
  queue_->samples.clear();
  queue_->cleared = true;
}

bool QueueSpeaker::is_playing() const {
  std::lock_guard g(queue_->lock);
  return !queue_->samples.empty() || queue_->playing;
}

Done play_audio(SpeakerQueue& queue, const RenderOpener& open, const AudioTiming& timing) {
  auto opened = open();
  if (!opened) return fail(opened.error());
  if (!*opened) return fail("The speakers could not be opened.");
  RenderDevice& device = **opened;
  Duration last_active = timing.now();
  const std::uint32_t most = std::min(device.buffer_frames(), most_frames_per_pass);
  bool started = false;
  std::vector<float> chunk;
  for (;;) {
    auto queued = device.padding();
    if (!queued) return fail(queued.error());
    bool playing = false;
    {
      std::unique_lock g(queue.lock);
      if (queue.closed) break;
      const bool cleared = std::exchange(queue.cleared, false);
      if (cleared && started) {
        if (Done d = device.stop(); !d) return d;
        if (Done d = device.reset(); !d) return d;
        queue.playing = false;
        started = false;
        continue;
      }
      const std::uint32_t room = *queued < most ? most - *queued : 0;
      const std::size_t n = std::min<std::size_t>(queue.samples.size(), room);
      queue.playing = *queued != 0 || n != 0;
      playing = queue.playing;
      if (n != 0) {
        chunk.assign(queue.samples.begin(), queue.samples.begin() + static_cast<std::ptrdiff_t>(n));
        queue.samples.erase(queue.samples.begin(), queue.samples.begin() + static_cast<std::ptrdiff_t>(n));
        if (Done d = device.write(chunk); !d) return d;
      }
    }
    if (playing) {
      last_active = timing.now();
      if (!started) {
        if (Done d = device.start(); !d) return d;
        started = true;
      }
    } else if (timing.now() - last_active > idle_limit) {
      break;
    }
    timing.sleep(pass_sleep);
  }
  (void)device.stop();
  return done();
}

void audio_out_loop(const std::shared_ptr<SpeakerQueue>& queue, const RenderOpener& open,
                    const AudioTiming& timing) {
  for (;;) {
    {
      std::unique_lock g(queue->lock);
      queue->woken.wait(g, [&] { return !queue->samples.empty() || queue->closed; });
      queue->cleared = false;
      if (queue->closed) return;
    }
    if (play_audio(*queue, open, timing)) continue;
    if (play_audio(*queue, open, timing)) continue;
    std::lock_guard g(queue->lock);
    queue->samples.clear();
    queue->playing = false;
  }
}

}  // namespace sorvel

#pragma once
// The sound loops over small device interfaces: microphone capture cut into
// 20 ms blocks, the speech queue and the render loop that plays it, and the
// playback thread's retry policy. The devices themselves are the platform's.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "channel.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The clock and sleep of the sound threads, which outlive any caller.
struct AudioTiming {
  std::function<Duration()> now;
  std::function<void(Duration)> sleep;
};

struct CapturePacket {
  std::uint32_t frames = 0;
  bool silent = false;
  const float* data = nullptr;  // null: the packet came without data
};

// A started capture stream of 16000 Hz mono float.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;  // stops the stream and releases it
  [[nodiscard]] virtual Result<std::uint32_t> next_packet_size() = 0;
  [[nodiscard]] virtual Result<CapturePacket> take_packet() = 0;
  [[nodiscard]] virtual Done release_packet(std::uint32_t frames) = 0;
};
using CaptureOpener = std::function<Result<std::unique_ptr<CaptureDevice>>()>;

// Captures until `stop` is set, sending blocks of exactly 320 samples; a
// device that cannot be opened or fails sends one Failed block unless the
// capture was stopped, waiting for room as any block does. A send that waits
// on a full channel gives up once `stop` is set, so a stopped capture always
// lets the microphone go.
void capture_loop(const CaptureOpener& open, Sender<MicBlock> blocks,
                  const std::shared_ptr<std::atomic<bool>>& stop, const AudioTiming& timing);

// Dropping it stops the capture thread.
class StopOnDrop final : public MicCapture {
 public:
  explicit StopOnDrop(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  ~StopOnDrop() override { stop_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The speech waiting to be played, shared by the Speaker and the playback
// thread.
struct SpeakerQueue {
  std::mutex lock;
  std::deque<float> samples;
  bool playing = false;
  bool cleared = false;
  bool closed = false;
  std::atomic<std::uint32_t> wake{0};
  std::condition_variable woken;

  void signal();
};

class QueueSpeaker final : public Speaker {
 public:
  explicit QueueSpeaker(std::shared_ptr<SpeakerQueue> queue) : queue_(std::move(queue)) {}
  ~QueueSpeaker() override;
  void push(const std::vector<float>& samples) override;
  void clear() override;
  bool is_playing() const override;

 private:
  std::shared_ptr<SpeakerQueue> queue_;
};

// An opened render stream of 24000 Hz mono float, not yet started.
class RenderDevice {
 public:
  virtual ~RenderDevice() = default;  // releases the stream
  virtual std::uint32_t buffer_frames() const = 0;
  [[nodiscard]] virtual Result<std::uint32_t> padding() = 0;
  // Hands the samples to the device (its buffer taken and released).
  [[nodiscard]] virtual Done write(std::span<const float> samples) = 0;
  [[nodiscard]] virtual Done start() = 0;
  [[nodiscard]] virtual Done stop() = 0;
  [[nodiscard]] virtual Done reset() = 0;
};
using RenderOpener = std::function<Result<std::unique_ptr<RenderDevice>>()>;

// Plays from the queue until it is closed or nothing has sounded for more
// than 2 s; the failure of any device call ends it.
[[nodiscard]] Done play_audio(SpeakerQueue& queue, const RenderOpener& open, const AudioTiming& timing);

// The playback thread's body: waits for speech, plays it, tries a failed
// device once more at once, and after a second failure drops the waiting
// speech. Ends when the queue is closed.
void audio_out_loop(const std::shared_ptr<SpeakerQueue>& queue, const RenderOpener& open,
                    const AudioTiming& timing);

}  // namespace sorvel

#include "voice/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// Time that moves only when a loop sleeps; `on_sleep` may act at that moment.
struct FakeTime {
  std::atomic<std::int64_t> now_ns{0};
  std::function<void()> on_sleep;
  AudioTiming timing() {
    return AudioTiming{[this] { return Duration(now_ns.load()); },
                       [this](Duration d) {
                         now_ns += d.count();
                         if (on_sleep) on_sleep();
                       }};
  }
};

// A scripted microphone: each pass's packets in turn, then the same empty
// pass forever; a failure after `fail_after` packet-size asks.
struct Pass {
  std::vector<CapturePacket> packets;
};
struct FakeMic final : CaptureDevice {
  std::vector<Pass> passes;
  std::size_t pass = 0, in_pass = 0;
  int size_asks = 0;
  int fail_after = -1;
  Result<std::uint32_t> next_packet_size() override {
    if (fail_after >= 0 && size_asks++ >= fail_after) return fail("unplugged");
    if (pass >= passes.size()) return 0u;
    if (in_pass >= passes[pass].packets.size()) {
      ++pass;
      in_pass = 0;
      return 0u;
    }
    return passes[pass].packets[in_pass].frames;
  }
  Result<CapturePacket> take_packet() override { return passes[pass].packets[in_pass]; }
  Done release_packet(std::uint32_t frames) override {
    EXPECT_EQ(frames, passes[pass].packets[in_pass].frames);
    ++in_pass;
    return done();
  }
};

std::vector<MicBlock> drain(Receiver<MicBlock>& r) {
  std::vector<MicBlock> out;
  MicBlock b;
  while (r.try_recv(b) == TryRecv::Item) out.push_back(std::move(b));
  return out;
}

TEST(CaptureLoopTest, CutsExactBlocksCarriesTheRestAndFillsSilence) {
  std::vector<float> loud(700);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<float>(i + 1);
  auto mic = std::make_unique<FakeMic>();
  mic->passes = {Pass{{{500, false, loud.data()}, {200, false, loud.data() + 500}}},
                 Pass{{{200, true, loud.data()}, {60, false, nullptr}}}};
  FakeMic* seen = mic.get();
  auto [tx, rx] = make_channel<MicBlock>(100);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  FakeTime time;
  time.on_sleep = [&] {
    if (seen->pass >= 2) stop->store(true);
  };
  std::unique_ptr<CaptureDevice> given = std::move(mic);
  capture_loop([&]() -> Result<std::unique_ptr<CaptureDevice>> { return std::move(given); }, std::move(tx),
               stop, time.timing());
  auto blocks = drain(rx);
  ASSERT_EQ(blocks.size(), 3u);
  for (const auto& b : blocks) {
    EXPECT_FALSE(b.failed);
    ASSERT_EQ(b.samples.size(), 320u);
  }
  EXPECT_EQ(blocks[0].samples.front(), 1.0f);
  EXPECT_EQ(blocks[1].samples.front(), 321.0f);
  // The third block: the 60 carried samples, then silence as zeros.
  EXPECT_EQ(blocks[2].samples[0], 641.0f);
  EXPECT_EQ(blocks[2].samples[59], 700.0f);
  EXPECT_EQ(blocks[2].samples[60], 0.0f);
  EXPECT_TRUE(rx.closed());  // stopped: no Failed block, and the sender is gone
}

TEST(CaptureLoopTest, OneFailedBlockUnlessStopped) {
  for (bool stopped : {false, true}) {
    for (bool open_fails : {false, true}) {
      auto [tx, rx] = make_channel<MicBlock>(100);
      auto stop = std::make_shared<std::atomic<bool>>(false);
      FakeTime time;
      auto open = [&]() -> Result<std::unique_ptr<CaptureDevice>> {
        if (stopped) stop->store(true);
        if (open_fails) return fail("no microphone");
        auto mic = std::make_unique<FakeMic>();
        mic->fail_after = 3;
        return std::unique_ptr<CaptureDevice>(std::move(mic));
      };
      capture_loop(open, std::move(tx), stop, time.timing());
      auto blocks = drain(rx);
      if (stopped) {
        EXPECT_TRUE(blocks.empty());
      } else {
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(blocks[0].failed);
        EXPECT_TRUE(blocks[0].samples.empty());
      }
    }
  }
}

TEST(CaptureLoopTest, AStopWhileTheChannelIsFullEndsTheSend) {
  std::vector<float> second(320 * 5, 0.5f);
  auto mic = std::make_unique<FakeMic>();
  mic->passes = {Pass{{{static_cast<std::uint32_t>(second.size()), false, second.data()}}}};
  auto [tx, rx] = make_channel<MicBlock>(2);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  FakeTime time;
  int full_waits = 0;
  time.on_sleep = [&] {
    if (++full_waits == 50) stop->store(true);
  };
  std::unique_ptr<CaptureDevice> given = std::move(mic);
  capture_loop([&]() -> Result<std::unique_ptr<CaptureDevice>> { return std::move(given); }, std::move(tx),
               stop, time.timing());
  EXPECT_EQ(drain(rx).size(), 2u);  // the channel's room, and no Failed block
}

TEST(CaptureLoopTest, TheFailedBlockWaitsForRoomInAFullChannel) {
  std::vector<float> samples(640, 0.25f);
  auto mic = std::make_unique<FakeMic>();
  mic->passes = {Pass{{{640, false, samples.data()}}}};
  mic->fail_after = 3;  // the second pass breaks, with the channel full
  auto [tx, rx] = make_channel<MicBlock>(2);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  FakeTime time;
  int sleeps = 0;
  std::vector<MicBlock> taken;
  time.on_sleep = [&] {
    MicBlock b;
    if (++sleeps == 5 && rx.try_recv(b) == TryRecv::Item) taken.push_back(std::move(b));
  };
  std::unique_ptr<CaptureDevice> given = std::move(mic);
  capture_loop([&]() -> Result<std::unique_ptr<CaptureDevice>> { return std::move(given); }, std::move(tx),
               stop, time.timing());
  for (MicBlock& b : drain(rx)) taken.push_back(std::move(b));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_FALSE(taken[0].failed);
  EXPECT_FALSE(taken[1].failed);
  EXPECT_TRUE(taken[2].failed);
}

TEST(CaptureLoopTest, AGoneReceiverDoesNotEndCapture) {
  std::vector<float> samples(640, 0.25f);
  auto mic = std::make_unique<FakeMic>();
  mic->passes = {Pass{{{640, false, samples.data()}}}, Pass{{{640, false, samples.data()}}}};
  FakeMic* seen = mic.get();
  auto [tx, rx] = make_channel<MicBlock>(100);
  rx.close();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  FakeTime time;
  std::size_t reached = 0;
  time.on_sleep = [&] {
    reached = seen->pass;
    if (reached >= 2) stop->store(true);
  };
  std::unique_ptr<CaptureDevice> given = std::move(mic);
  capture_loop([&]() -> Result<std::unique_ptr<CaptureDevice>> { return std::move(given); }, std::move(tx),
               stop, time.timing());
  EXPECT_EQ(reached, 2u);
}

// A render device whose queued frames drain by `drain` each padding ask.
// What a device was asked, kept past the device's own end.
struct RenderLog {
  std::vector<std::size_t> writes;
  std::vector<std::string> calls;
};
struct FakeRender final : RenderDevice {
  std::uint32_t buffer = 4800;
  std::uint32_t queued = 0;
  std::uint32_t drain = 2400;
  std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
  std::string fail_on;
  std::function<void()> on_padding;
  std::uint32_t buffer_frames() const override { return buffer; }
  Result<std::uint32_t> padding() override {
    if (on_padding) on_padding();
    if (fail_on == "padding") return fail("gone");
    queued = queued > drain ? queued - drain : 0;
    return queued;
  }
  Done write(std::span<const float> s) override {
    if (fail_on == "write") return fail("gone");
    log->writes.push_back(s.size());
    queued += static_cast<std::uint32_t>(s.size());
    return done();
  }
  Done start() override { return note("start"); }
  Done stop() override { return note("stop"); }
  Done reset() override { return note("reset"); }
  Done note(const std::string& what) {
    log->calls.push_back(what);
    if (fail_on == what) return fail("gone");
    return done();
  }
};

RenderOpener opener_of(std::shared_ptr<RenderLog>& made, std::function<void(FakeRender&)> setup = {}) {
  return [&made, setup]() -> Result<std::unique_ptr<RenderDevice>> {
    auto d = std::make_unique<FakeRender>();
    if (setup) setup(*d);
    made = d->log;
    return std::unique_ptr<RenderDevice>(std::move(d));
  };
}

TEST(PlayAudioTest, PlaysInBoundedPassesThenLetsGoAfterTwoSecondsOfSilence) {
  for (std::uint32_t buffer : {4800u, 1000u}) {
    auto queue = std::make_shared<SpeakerQueue>();
    QueueSpeaker speaker(queue);
    speaker.push(std::vector<float>(24000, 0.1f));
    std::shared_ptr<RenderLog> device;
    FakeTime time;
    Duration quiet_since{-1};
    time.on_sleep = [&] {
      if (quiet_since.count() < 0 && !speaker.is_playing()) quiet_since = Duration(time.now_ns.load());
    };
    ASSERT_TRUE(play_audio(
        *queue, opener_of(device, [buffer](FakeRender& d) { d.buffer = d.drain = buffer; }), time.timing()));
    std::size_t total = 0;
    for (auto n : device->writes) {
      EXPECT_LE(n, std::min(buffer, 2400u));
      total += n;
    }
    EXPECT_EQ(total, 24000u);
    EXPECT_EQ(device->calls.front(), "start");
    EXPECT_EQ(device->calls.back(), "stop");
    ASSERT_GE(quiet_since.count(), 0);
    const Duration held = Duration(time.now_ns.load()) - quiet_since;
    EXPECT_GE(held, 2s - 10ms);  // the last active time was one pass before the queue read idle
    EXPECT_LT(held, 2s + 50ms);
  }
}

TEST(PlayAudioTest, AClearStopsAndResetsAndAnyFailureIsTheAnswer) {
  auto queue = std::make_shared<SpeakerQueue>();
  QueueSpeaker speaker(queue);
  speaker.push(std::vector<float>(24000, 0.1f));
  std::shared_ptr<RenderLog> device;
  FakeTime time;
  int passes = 0;
  time.on_sleep = [&] {
    if (++passes == 2) {
      speaker.clear();
      EXPECT_TRUE(speaker.is_playing());  // until the loop has stopped the stream
    }
  };
  ASSERT_TRUE(play_audio(*queue, opener_of(device), time.timing()));
  EXPECT_EQ((std::vector<std::string>(device->calls.begin(), device->calls.begin() + 4)),
            (std::vector<std::string>{"start", "stop", "reset", "stop"}));
  EXPECT_FALSE(speaker.is_playing());

  for (const char* failing : {"padding", "write", "start"}) {
    speaker.push(std::vector<float>(100, 0.1f));
    auto got = play_audio(*queue, opener_of(device, [failing](FakeRender& d) { d.fail_on = failing; }),
                          time.timing());
    ASSERT_FALSE(got) << failing;
    EXPECT_EQ(got.error(), "gone");
    std::lock_guard g(queue->lock);
    queue->samples.clear();
  }
  auto refused = play_audio(
      *queue, [] { return Result<std::unique_ptr<RenderDevice>>(fail("no speakers")); }, time.timing());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no speakers");
}

TEST(PlayAudioTest, AClosedQueueLeavesWithoutPlaying) {
  auto queue = std::make_shared<SpeakerQueue>();
  {
    QueueSpeaker speaker(queue);
    speaker.push(std::vector<float>(2400, 0.1f));
  }
  std::shared_ptr<RenderLog> device;
  FakeTime time;
  ASSERT_TRUE(play_audio(*queue, opener_of(device), time.timing()));
  EXPECT_TRUE(device->writes.empty());
  EXPECT_EQ(queue->samples.size(), 2400u);
}

TEST(AudioOutLoopTest, TwoFailuresDropTheSpeechAndALaterPushTriesAgain) {
  auto queue = std::make_shared<SpeakerQueue>();
  auto speaker = std::make_unique<QueueSpeaker>(queue);
  std::atomic<int> opens{0};
  std::atomic<bool> healthy{false};
  FakeTime time;
  RenderOpener open = [&]() -> Result<std::unique_ptr<RenderDevice>> {
    ++opens;
    if (!healthy) return fail("no speakers");
    return std::unique_ptr<RenderDevice>(std::make_unique<FakeRender>());
  };
  std::thread out([&] { audio_out_loop(queue, open, time.timing()); });
  speaker->push(std::vector<float>(4800, 0.1f));
  for (int i = 0; i < 2000 && speaker->is_playing(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(speaker->is_playing());
  EXPECT_EQ(opens.load(), 2);
  healthy = true;
  speaker->push(std::vector<float>(4800, 0.1f));
  for (int i = 0; i < 2000 && opens.load() < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(opens.load(), 3);
  speaker.reset();  // closes the queue: the thread ends
  out.join();
}

}  // namespace
}  // namespace sorvel

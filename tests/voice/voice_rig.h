#pragma once
// A voice thread over the FakePlatform with every channel end in the test's
// hands: the test plays sound into the scripted microphone, presses the talk
// key, answers the ears and the Voice ID thread, and runs the passes one by
// one on the fake clock.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/control.h"
#include "support/fake_platform.h"
#include "support/test_sounds.h"
#include "voice/heard_state.h"
#include "voice/voice_ends.h"

namespace sorvel::testing {

class PlayingSpeaker : public Speaker {
 public:
  std::atomic<bool> playing{false};
  std::atomic<int> clears{0};
  void push(const std::vector<float>&) override {}
  void clear() override {
    ++clears;
    playing = false;
  }
  bool is_playing() const override { return playing; }
};

struct VoiceRig {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  LiveLink live{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, live, nullptr, true);
  std::shared_ptr<VoiceLearning> learning = std::make_shared<VoiceLearning>(platform);
  std::shared_ptr<EarsCancelList> cancelled = std::make_shared<EarsCancelList>();
  std::shared_ptr<PlayingSpeaker> speaker = std::make_shared<PlayingSpeaker>();
  std::shared_ptr<SpeechQueue> speech;

  Sender<bool> talk;
  Receiver<EarsRequest> ears;
  Sender<EarsReply> ears_reply;
  Receiver<VoiceIdRequest> voice_id;
  Sender<VoiceIdReply> voice_id_reply;
  Receiver<Request> requests;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  bool job = false;
  std::optional<VoiceThread> v;

  std::vector<EarsRequest> to_ears;
  std::vector<VoiceIdRequest> to_voice_id;
  std::vector<std::string> sent;

  explicit VoiceRig(bool wake_word = false, bool with_speech = true) {
    if (with_speech) speech = new_speech_queue(platform, speaker);
    learning->wake_word = wake_word;
    learning->speak = true;
    VoiceLinks links;
    links.platform = platform;
    links.control = control;
    links.live = live;
    links.learning = learning;
    links.cancel_list = cancelled;
    links.speech = speech;
    VoiceEnds ends = wire_voice_links(links);
    talk = std::move(ends.talk);
    ears = std::move(ends.ears);
    ears_reply = std::move(ends.ears_reply);
    voice_id = std::move(ends.voice_id);
    voice_id_reply = std::move(ends.voice_id_reply);
    requests = std::move(ends.requests);
    links.stop = stop;
    links.job_running = [this] { return job; };
    links.wake_word = wake_word;
    v.emplace(std::move(links));
  }

  // One pass, then the clock moves on by a block's 20 ms; what the pass sent
  // is collected.
  void pass() {
    voice_pass(*v);
    platform->advance(std::chrono::milliseconds(20));
    collect();
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  void collect() {
    EarsRequest e;
    while (ears.try_recv(e) == TryRecv::Item) to_ears.push_back(std::move(e));
    VoiceIdRequest r;
    while (voice_id.try_recv(r) == TryRecv::Item) to_voice_id.push_back(std::move(r));
    Request q;
    while (requests.try_recv(q) == TryRecv::Item) sent.push_back(q.text);
  }

  // Each 20 ms block goes into the open microphone and one pass takes it.
  void play(const std::vector<float>& sound) {
    for (std::span<const float> block : blocks_of(sound)) {
      std::optional<Sender<MicBlock>> mic;
      {
        std::lock_guard g(platform->lock);
        mic = platform->mic_sender;
      }
      if (mic) (void)mic->try_send(MicBlock{false, std::vector<float>(block.begin(), block.end())});
      pass();
    }
  }
  void press() {
    talk.send(true);
    pass();
  }
  void release() {
    talk.send(false);
    pass();
  }
  void mic_failure() {
    std::lock_guard g(platform->lock);
    if (platform->mic_sender) (void)platform->mic_sender->try_send(MicBlock{true, {}});
  }

  std::vector<HeardClip> clips() const {
    std::vector<HeardClip> out;
    for (const EarsRequest& e : to_ears)
      if (e.clip) out.push_back(*e.clip);
    return out;
  }
  int get_readies() const {
    int n = 0;
    for (const EarsRequest& e : to_ears) n += e.clip ? 0 : 1;
    return n;
  }
  void answer(std::uint64_t number, Result<std::string> text) {
    ears_reply.send(EarsReply{number, std::move(text)});
  }
  std::optional<std::string> note() {
    return view->with([](LiveViewFields& f) { return std::exchange(f.talk_key_note, std::nullopt); });
  }
  bool light() const {
    return view->with([](const LiveViewFields& f) { return f.voice_flag; });
  }
  std::uint8_t level() const {
    return view->with([](const LiveViewFields& f) { return f.voice_level; });
  }
  ControlPhase phase() { return control->live_phase(); }
  std::vector<std::uint64_t> cancel_list() {
    std::lock_guard g(cancelled->lock);
    return cancelled->numbers;
  }
};

// About a second of speech in the room, then the room's noise.
inline std::vector<float> spoken(double seconds = 1.0, double fundamental = 120.0) {
  return in_room(voice_like(seconds, fundamental));
}
inline std::vector<float> room(double seconds) {
  return room_noise(seconds);
}

}  // namespace sorvel::testing

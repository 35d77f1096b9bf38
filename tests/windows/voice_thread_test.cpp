// The voice thread on the real platform under Wine: the real talk key pressed
// by SendInput, and a microphone that plays a WAV file the test wrote (Wine's
// own microphone hears silence).
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>

#include "live/control.h"
#include "support/temp_folder.h"
#include "support/test_sounds.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "voice/heard_state.h"
#include "voice/voice_ends.h"
#include "windows/forwarding_platform.h"
#include "windows/input_window.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

// 32-bit float mono at 16 kHz.
void write_wav(const std::filesystem::path& path, const std::vector<float>& samples) {
  auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out = "RIFF";
  u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  u32(out, 16);
  u16(out, 3);
  u16(out, 1);
  u32(out, 16000);
  u32(out, 64000);
  u16(out, 4);
  u16(out, 32);
  out += "data";
  u32(out, data_bytes);
  out.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  std::ofstream(path, std::ios::binary) << out;
}

std::vector<float> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (bytes.size() < 44) return samples;
  samples.resize((bytes.size() - 44) / 4);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
  return samples;
}

// Plays the WAV from its start in 20 ms blocks, then the room's silence,
// until the handle is dropped.
class WavCapture final : public MicCapture {
 public:
  WavCapture(std::vector<float> sound, Sender<MicBlock> blocks) {
    thread_ =
        std::jthread([sound = std::move(sound), blocks = std::move(blocks)](std::stop_token stop) mutable {
          std::size_t at = 0;
          while (!stop.stop_requested()) {
            std::vector<float> block(block_samples, 0.0f);
            for (std::size_t i = 0; i < block_samples && at < sound.size(); ++i) block[i] = sound[at++];
            if (!blocks.try_send(MicBlock{false, std::move(block)})) {
              if (!blocks.receiver_alive()) return;
            }
            std::this_thread::sleep_for(20ms);
          }
        });
  }

 private:
  std::jthread thread_;
};

class WavPlatform final : public ForwardingPlatform {
 public:
  WavPlatform(PlatformPtr real, std::filesystem::path wav) : ForwardingPlatform(std::move(real)), wav_(wav) {}
  std::unique_ptr<MicCapture> start_audio_input(Sender<MicBlock> blocks) const override {
    return std::make_unique<WavCapture>(read_wav(wav_), std::move(blocks));
  }

 private:
  std::filesystem::path wav_;
};

struct WineVoice {
  PlatformPtr platform;
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<ControlState> control;
  std::shared_ptr<VoiceLearning> learning;
  Receiver<EarsRequest> ears;
  Sender<EarsReply> ears_reply;
  Receiver<Request> requests;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;

  explicit WineVoice(PlatformPtr p) : platform(std::move(p)) {
    LiveLink live(platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>());
    control = std::make_shared<ControlState>(platform, live, nullptr, true);
    learning = std::make_shared<VoiceLearning>(platform);
    VoiceLinks links;
    links.platform = platform;
    links.control = control;
    links.live = live;
    links.learning = learning;
    links.cancel_list = std::make_shared<EarsCancelList>();
    VoiceEnds ends = wire_voice_links(links);
    const Done watched = platform->watch_talk_key(*parse_talk_key("ctrl+f11"), std::move(ends.talk));
    EXPECT_TRUE(watched) << (watched ? "" : watched.error());
    ears = std::move(ends.ears);
    ears_reply = std::move(ends.ears_reply);
    requests = std::move(ends.requests);
    links.stop = stop;
    thread =
        std::jthread([links = std::move(links)]() mutable { voice_thread(VoiceThread(std::move(links))); });
  }
  ~WineVoice() { stop->store(true); }

  std::optional<HeardClip> next_clip(std::string& prompt) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      if (std::optional<EarsRequest> r = ears.recv_for(100ms); r && r->clip) {
        prompt = r->prompt;
        return r->clip;
      }
    }
    return std::nullopt;
  }
  std::optional<std::string> wait_for_note() {
    std::optional<std::string> note;
    wait_until(
        [&] { return (note = view->with([](LiveViewFields& f) { return f.talk_key_note; })).has_value(); },
        30s);
    return note;
  }
};

void talk_key(bool down) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = down ? VK_CONTROL : VK_F11;
  in[1].ki.wVk = down ? VK_F11 : VK_CONTROL;
  if (!down) in[0].ki.dwFlags = in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

TEST(VoiceThreadWine, TalkKeyRecordsTheMicrophonesVoice) {
  TempFolder folder("voice-wav");
  const std::filesystem::path wav = folder.path() / "voice.wav";
  write_wav(wav, joined({room_noise(0.3), in_room(voice_like(1.5)), room_noise(0.5)}));

  WineVoice voice(std::make_shared<WavPlatform>(make_windows_platform(), wav));
  talk_key(true);
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Listening; }, 30s));
  std::this_thread::sleep_for(2500ms);  // the WAV's voice plays in
  talk_key(false);
  std::string prompt;
  const std::optional<HeardClip> clip = voice.next_clip(prompt);
  ASSERT_TRUE(clip);
  EXPECT_GE(clip->samples.size(), samples_in(1.5));
  EXPECT_TRUE(prompt.starts_with("Commands for the assistant called Sorvel.")) << prompt;
  voice.ears_reply.send(EarsReply{clip->number, fail("Speech-to-text is not built on this system yet.")});
  EXPECT_EQ(voice.wait_for_note(), "Speech-to-text is not built on this system yet.");
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Ready; }, 30s));
}

TEST(VoiceThreadWine, SilentMicrophoneGivesNoWords) {
  WineVoice voice(make_windows_platform());
  talk_key(true);
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Listening; }, 30s));
  std::this_thread::sleep_for(500ms);
  talk_key(false);
  EXPECT_EQ(voice.wait_for_note(), "I did not hear any words.");
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Ready; }, 30s));
}

}  // namespace
}  // namespace sorvel::testing

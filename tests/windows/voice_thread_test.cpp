// The voice thread on the real platform under Wine: the real talk key pressed
// by SendInput, a microphone that plays a WAV file the test wrote (Wine's
// own microphone hears silence), the real open-window list, and Voice ID
// through the real who-process child.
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
#include "voice/ears.h"
#include "voice/heard_state.h"
#include "voice/voice_ends.h"
#include "voice/who_record.h"
#include "voice/who_worker.h"
#include "windows/forwarding_platform.h"
#include "windows/input_window.h"
#include "windows/stand_in_window.h"
#include "windows/standin_runs.h"
#include "windows/voice_files.h"
#include "windows/windows_test_support.h"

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

// The voice thread on its own thread over `platform`. With a learned
// `record`, Voice ID runs as in the app: the real who-process child of
// sorvel.exe over the voice folder's stand-in library.
struct WineVoice {
  PlatformPtr platform;
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<ControlState> control;
  std::shared_ptr<VoiceLearning> learning;
  Receiver<EarsRequest> ears;
  Sender<EarsReply> ears_reply;
  Receiver<Request> requests;
  std::shared_ptr<EarsCancelList> cancel_list = std::make_shared<EarsCancelList>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // Ends when the voice thread lets go of its channel, so it is joined after.
  std::jthread voice_id;
  std::jthread thread;

  explicit WineVoice(PlatformPtr p, std::shared_ptr<VoiceLearning> record = nullptr)
      : platform(std::move(p)) {
    LiveLink live(platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>());
    control = std::make_shared<ControlState>(platform, live, nullptr, true);
    learning = record ? record : std::make_shared<VoiceLearning>(platform);
    VoiceLinks links;
    links.platform = platform;
    links.control = control;
    links.live = live;
    links.learning = learning;
    links.cancel_list = cancel_list;
    links.wake_word = learning->wake_word;
    VoiceEnds ends = wire_voice_links(links);
    const Done watched = platform->watch_talk_key(*parse_talk_key("ctrl+f11"), std::move(ends.talk));
    EXPECT_TRUE(watched) << (watched ? "" : watched.error());
    ears = std::move(ends.ears);
    ears_reply = std::move(ends.ears_reply);
    requests = std::move(ends.requests);
    if (record) {
      VoiceIdWorker worker{nullptr,
                           testing::beside_this_program(L"sorvel.exe"),
                           *voice_folder(*platform),
                           platform,
                           std::move(ends.voice_id),
                           std::move(ends.voice_id_reply)};
      voice_id = std::jthread(voice_id_thread, std::move(worker));
    }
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
  std::optional<std::string> note() {
    return view->with([](LiveViewFields& f) { return f.talk_key_note; });
  }
  std::optional<std::string> wait_for_note() {
    std::optional<std::string> seen;
    wait_until([&] { return (seen = note()).has_value(); }, 30s);
    return seen;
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

TEST(VoiceThreadWine, TalkKeyRecordsTheMicrophonesVoiceWithTheOpenWindowsInThePrompt) {
  TempFolder folder("voice-wav");
  const std::filesystem::path wav = folder.path() / "voice.wav";
  write_wav(wav, joined({room_noise(0.3), in_room(voice_like(1.5)), room_noise(0.5)}));
  // Another program's window in front, as when the person talks about it.
  StandInWindow titled({L"Quarterly mail draft", RGB(0x20, 0x80, 0x40), RECT{120, 120, 520, 420}});
  ASSERT_NE(titled.window(), nullptr);

  WineVoice voice(std::make_shared<WavPlatform>(make_windows_platform(), wav));
  talk_key(true);
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Listening; }, 30s));
  std::this_thread::sleep_for(2500ms);  // the WAV's voice plays in
  talk_key(false);
  std::string prompt;
  const std::optional<HeardClip> clip = voice.next_clip(prompt);
  ASSERT_TRUE(clip);
  EXPECT_GE(clip->samples.size(), samples_in(1.5));
  EXPECT_TRUE(prompt.starts_with("Commands for the assistant called Sorvel. Open ")) << prompt;
  EXPECT_NE(prompt.find("Quarterly mail draft"), std::string::npos) << prompt;
  voice.ears_reply.send(EarsReply{clip->number, fail("Speech-to-text is not built on this system yet.")});
  EXPECT_EQ(voice.wait_for_note(), "Speech-to-text is not built on this system yet.");
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Ready; }, 30s));
}

// The whole way from the microphone to a request: the ears run as the app
// runs them, over our whisper-server stand-in in a private whisper folder,
// whose answer names what it was sent.
TEST(VoiceThreadWine, TheHeldKeysClipIsHeardByTheServerAndItsTextIsTheRequest) {
  TempFolder folder("voice-heard");
  ScopedEnv local("LOCALAPPDATA", path_to_utf8(folder.path() / L"local"));
  ScopedEnv roaming("APPDATA", path_to_utf8(folder.path() / L"roaming"));
  ScopedEnv hearing("SORVEL_HEARING", std::nullopt);
  ScopedEnv private_mode("SORVEL_PRIVATE", std::nullopt);
  const std::filesystem::path wav = folder.path() / "voice.wav";
  write_wav(wav, joined({room_noise(0.3), in_room(voice_like(1.5)), room_noise(0.5)}));
  PlatformPtr real = make_windows_platform();
  const std::filesystem::path whisper = *whisper_folder(*real);
  std::filesystem::create_directories(whisper);
  std::filesystem::copy_file(beside_this_program(L"standin_whisper_server.exe"),
                             whisper / L"whisper-server.exe");
  std::ofstream(whisper / L"ggml-base.en.bin", std::ios::binary) << "lmgg";

  auto platform = std::make_shared<WavPlatform>(real, wav);
  WineVoice voice(platform);
  std::jthread ears([&, clips = std::move(voice.ears), replies = std::move(voice.ears_reply)]() mutable {
    run_ears(platform, system_ears(), whisper, clips, replies, *voice.cancel_list);
  });
  talk_key(true);
  EXPECT_TRUE(wait_until([&] { return voice.control->live_phase() == ControlPhase::Listening; }, 30s));
  std::this_thread::sleep_for(2500ms);  // the WAV's voice plays in
  talk_key(false);

  std::optional<Request> asked;
  EXPECT_TRUE(wait_until([&] { return (asked = voice.requests.recv_for(100ms)).has_value(); }, 60s))
      << voice.note().value_or("(no note)");
  ASSERT_TRUE(asked);
  EXPECT_TRUE(
      asked->text.starts_with("response_format=text temperature=0 prompt=Commands for the assistant "
                              "called Sorvel."))
      << asked->text;
  EXPECT_NE(asked->text.find(" wav="), std::string::npos) << asked->text;
  const std::vector<Record> records = records_in(whisper);
  ASSERT_EQ(records.size(), 2u);  // one start, one clip
  EXPECT_EQ(records[1].lines.front().first, "clip");
  voice.stop->store(true);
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

// A data folder pair of its own with the stand-in voice files, and a voice
// learned through the real who-process child.
class VoiceIdWine : public ::testing::Test {
 protected:
  void SetUp() override {
    place_stand_in_voice_files(*platform);
    VoiceIdWorker learner{nullptr, beside_this_program(L"sorvel.exe"), *voice_folder(*platform), platform, {},
                          {}};
    ASSERT_EQ(start_voice_learning(*record, false), std::nullopt);
    for (std::uint32_t i = 0; i < recordings_to_learn; ++i)
      take_learning_recording(*record, voice_print_of(learner, in_room(voice_like(1.2 + 0.2 * i), 10 + i)));
    ASSERT_EQ(record->message, "I know your voice now.");
    ASSERT_EQ(set_only_my_voice(*record, true), std::nullopt);
    record->wake_word = true;
  }

  TempFolder roaming{"voice-id-roaming"};
  TempFolder local{"voice-id-local"};
  ScopedEnv roaming_env{"APPDATA", path_to_utf8(roaming.path())};
  ScopedEnv local_env{"LOCALAPPDATA", path_to_utf8(local.path())};
  PlatformPtr platform = make_windows_platform();
  std::shared_ptr<VoiceLearning> record = load_voice_id(platform);
};

TEST_F(VoiceIdWine, OnlyTheLearnedVoiceIsAskedForAnything) {
  TempFolder folder("voice-id-wav");
  const std::filesystem::path wav = folder.path() / "voices.wav";
  // The person, then a voice an octave higher, each saying the same words.
  write_wav(wav, joined({room_noise(0.5), in_room(voice_like(1.5), 40), room_noise(2.0),
                         in_room(voice_like(1.5, 240.0), 41), room_noise(2.0)}));

  WineVoice voice(std::make_shared<WavPlatform>(platform, wav), record);
  std::vector<std::string> asked;
  std::optional<std::string> note;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && !(note && !asked.empty())) {
    if (std::optional<EarsRequest> r = voice.ears.recv_for(50ms); r && r->clip)
      voice.ears_reply.send(EarsReply{r->clip->number, std::string("hey Sorvel open mail")});
    Request request;
    while (voice.requests.try_recv(request) == TryRecv::Item) asked.push_back(request.text);
    note = voice.note();
  }
  EXPECT_EQ(asked, std::vector<std::string>{"open mail"});
  EXPECT_EQ(note, "I only answer to my user's voice.");
}

}  // namespace
}  // namespace sorvel::testing

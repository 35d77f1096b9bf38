// Voice ID end to end under Windows: the Voice ID thread over the real
// sorvel.exe who-process child and our stand-in speech library in its pitch
// mode, a voice learned through the real data protection, and what
// `sorvel voice` then says about it.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel.h"
#include "support/test_sounds.h"
#include "system/files.h"
#include "system/windows/child_job.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"
#include "voice/who_record.h"
#include "voice/who_worker.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// The stand-in's prints for this model file are a bump on a scale of 48
// semitones.
constexpr std::size_t pitch_print_values = 48;

// A machine of its own: the data folders, and a voice folder with the
// stand-in library and a model file that asks it for prints by pitch.
class VoiceIdMachine : public ::testing::Test {
 protected:
  VoiceIdMachine()
      : roaming_env("APPDATA", path_to_utf8(roaming.path())),
        local_env("LOCALAPPDATA", path_to_utf8(local.path())) {}

  void SetUp() override {
    fs::create_directories(voice_folder());
    fs::copy_file(testing::beside_this_program(L"standin_sherpa.dll"),
                  voice_folder() / L"sherpa-onnx-c-api.dll");
    ASSERT_TRUE(write_file_flushed(voice_folder() / path_from_utf8(speaker_model_file_name), "pitch"));
  }

  fs::path voice_folder() const { return local.path() / L"Sorvel" / L"voice"; }
  fs::path voice_id_file() const { return roaming.path() / L"Sorvel" / L"voice-id.txt"; }

  VoiceIdWorker worker(const fs::path& folder, Receiver<VoiceIdRequest> requests = {},
                       Sender<VoiceIdReply> replies = {}) const {
    return VoiceIdWorker{
        nullptr,           testing::beside_this_program(L"sorvel.exe"), folder, platform, std::move(requests),
        std::move(replies)};
  }

  testing::ProgramRun sorvel(const std::wstring& args) const {
    return testing::run_program(
        testing::beside_this_program(L"sorvel.exe"), args,
        {{"APPDATA", path_to_utf8(roaming.path())}, {"LOCALAPPDATA", path_to_utf8(local.path())}});
  }

  TempFolder roaming;
  TempFolder local;
  ScopedEnv roaming_env;
  ScopedEnv local_env;
  PlatformPtr platform = make_windows_platform();
};

std::vector<float> spoken(double seconds, std::uint32_t seed, double fundamental = 120.0) {
  return testing::in_room(testing::voice_like(seconds, fundamental), seed);
}

TEST_F(VoiceIdMachine, PrintsComeBackAndAKilledChildIsReplaced) {
  VoiceIdWorker w = worker(voice_folder());
  Result<VoicePrint> first = voice_print_of(w, spoken(1.5, 1));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), pitch_print_values);
  ASSERT_TRUE(w.child);
  EXPECT_EQ(process_in_child_job(w.child->process_id()), std::optional<bool>(true));

  Result<VoicePrint> short_clip = voice_print_of(w, spoken(0.05, 2));  // 800 samples
  ASSERT_TRUE(short_clip) << short_clip.error();
  EXPECT_TRUE(short_clip->empty());

  const std::uint32_t first_child = w.child->process_id();
  {
    UniqueHandle child(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first_child));
    ASSERT_TRUE(child);
    ASSERT_TRUE(TerminateProcess(child.get(), 9));
    ASSERT_EQ(WaitForSingleObject(child.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  Result<VoicePrint> after = voice_print_of(w, spoken(1.5, 3));
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, *first) << "one voice, one pitch";
  ASSERT_TRUE(w.child);
  EXPECT_NE(w.child->process_id(), first_child);
}

TEST_F(VoiceIdMachine, AFolderWithoutTheLibraryStopsVoiceId) {
  TempFolder empty;
  ASSERT_TRUE(write_file_flushed(empty.path() / path_from_utf8(speaker_model_file_name), "pitch"));
  VoiceIdWorker w = worker(empty.path());
  Result<VoicePrint> print = voice_print_of(w, spoken(1.0, 1));
  ASSERT_FALSE(print);
  EXPECT_EQ(print.error(), "Voice ID stopped.");
  EXPECT_FALSE(w.child);
}

TEST_F(VoiceIdMachine, AVoiceLearnedThroughTheChildIsWhatSorvelVoiceReports) {
  auto requests = make_channel<VoiceIdRequest>();
  auto replies = make_channel<VoiceIdReply>();
  Sender<VoiceIdRequest>& id_tx = requests.first;
  Receiver<VoiceIdReply>& answer_rx = replies.second;
  std::thread thread(voice_id_thread,
                     worker(voice_folder(), std::move(requests.second), std::move(replies.first)));
  // The closed channel ends the thread, and the child with it.
  struct Ender {
    Sender<VoiceIdRequest>& requests;
    std::thread& thread;
    ~Ender() {
      requests.reset();
      thread.join();
    }
  } ender{id_tx, thread};

  std::uint64_t number = 0;
  auto print_of = [&](std::vector<float> samples) -> Result<VoicePrint> {
    const std::uint64_t asked = ++number;
    EXPECT_TRUE(id_tx.send(HeardClip{std::move(samples), asked}));
    // Loading the model happens on the first clip and has no time limit of
    // its own; the voice thread waits a minute for a learning answer.
    std::optional<VoiceIdReply> reply = answer_rx.recv_for(std::chrono::seconds(60));
    if (!reply) return fail("no answer");
    EXPECT_EQ(reply->number, asked);
    return reply->print;
  };

  std::shared_ptr<VoiceLearning> record = load_voice_id(platform);
  ASSERT_TRUE(id_tx.send(VoiceIdStart{}));
  ASSERT_EQ(start_voice_learning(*record, false), std::nullopt);
  for (std::uint32_t i = 0; i < recordings_to_learn; ++i) {
    take_learning_recording(*record, print_of(spoken(1.2 + 0.2 * i, 10 + i)));
    if (i + 1 < recordings_to_learn) {
      EXPECT_EQ(record->message, "") << "recording " << i;
    }
  }
  EXPECT_EQ(record->message, "I know your voice now.");
  ASSERT_TRUE(fs::exists(voice_id_file()));

  EXPECT_EQ(voice_verdict(*record, print_of(spoken(2.0, 40))), VoiceVerdict::You);
  EXPECT_EQ(voice_verdict(*record, print_of(spoken(2.0, 41, 240.0))), VoiceVerdict::NotYou);

  testing::ProgramRun learned = sorvel(L"voice");
  EXPECT_EQ(learned.exit_code, 0u) << learned.err;
  EXPECT_NE(learned.out.find("\nVoice ID is off. Your voice is learned.\n"), std::string::npos)
      << learned.out;

  ASSERT_EQ(set_only_my_voice(*record, true), std::nullopt);
  std::string stored = read_whole_file(voice_id_file()).value_or("");
  ASSERT_GT(stored.size(), 40u);
  stored[stored.size() / 2] = stored[stored.size() / 2] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(write_file_flushed(voice_id_file(), stored));
  testing::ProgramRun damaged = sorvel(L"voice");
  EXPECT_EQ(damaged.exit_code, 0u) << damaged.err;
  EXPECT_NE(damaged.out.find("\nVoice ID is on, but I cannot read your voice. Learn it again.\n"),
            std::string::npos)
      << damaged.out;
}

}  // namespace
}  // namespace sorvel

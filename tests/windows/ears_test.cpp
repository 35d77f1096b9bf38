// The ears on Windows with our whisper-server stand-in in the whisper folder
// of a temporary LOCALAPPDATA: what it was started with, how each way it
// behaves reaches the clip's reply, and Sarvam through WinHTTP.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/scripted_messages_server.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "voice/ears.h"
#include "voice/pack.h"
#include "voice/sarvam.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::records_in;
using testing::ScopedEnv;
using testing::TempFolder;

class WindowsEarsTest : public ::testing::Test {
 protected:
  WindowsEarsTest() {
    folder = *whisper_folder(*platform);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(testing::beside_this_program(L"standin_whisper_server.exe"),
                               folder / L"whisper-server.exe");
    model = folder / L"ggml-base.en.bin";
    std::ofstream(model, std::ios::binary) << "lmgg";
  }

  void steer(const std::filesystem::path& for_model, const std::string& text) {
    std::ofstream(std::filesystem::path(for_model.wstring() + L".steer"), std::ios::binary) << text;
  }

  // One clip heard by a worker that lives for the given clips only.
  std::vector<Result<std::string>> hear(std::size_t clips) {
    auto [tx, rx] = make_channel<EarsRequest>();
    auto [reply_tx, reply_rx] = make_channel<EarsReply>();
    EarsCancelList cancelled;
    std::thread sender([&] {
      for (std::size_t i = 1; i <= clips; ++i)
        tx.send(EarsRequest{HeardClip{std::vector<float>(100, 0.1f), i}, "Sorvel"});
      tx.reset();
    });
    std::thread ears([&] {
      run_ears(platform, system_ears(), folder, rx, reply_tx, cancelled);
      reply_tx.reset();
    });
    std::vector<Result<std::string>> texts;
    while (std::optional<EarsReply> reply = reply_rx.recv()) texts.push_back(reply->text);
    ears.join();
    sender.join();
    return texts;
  }

  TempFolder temp;
  ScopedEnv local{"LOCALAPPDATA", path_to_utf8(temp.path() / L"local")};
  ScopedEnv roaming{"APPDATA", path_to_utf8(temp.path() / L"roaming")};
  ScopedEnv hearing{"SORVEL_HEARING", std::nullopt};
  ScopedEnv private_mode{"SORVEL_PRIVATE", std::nullopt};
  PlatformPtr platform = make_windows_platform();
  std::filesystem::path folder;
  std::filesystem::path model;
};

const std::string heard = "response_format=text temperature=0 prompt=Sorvel wav=40044";
const Result<std::string> ears_broke = fail("My ears stopped working. Try again.");

TEST_F(WindowsEarsTest, TheStandInHearsWithTheArgumentsItWasGiven) {
  ScopedEnv key("SARVAM_API_KEY", "a-secret-key");
  EXPECT_EQ(hear(2), (std::vector<Result<std::string>>{heard, heard}));
  const auto records = records_in(folder);
  ASSERT_EQ(records.size(), 3u);  // one start, two clips
  const auto args = records[0].all("arg");
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[0], "--model");
  EXPECT_EQ(path_from_utf8(args[1]), model);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.begin() + 4),
            (std::vector<std::string>{"--host", "127.0.0.1"}));
  EXPECT_EQ(args[4], "--port");
  EXPECT_EQ(args[6], "--threads");
  EXPECT_EQ(std::vector<std::string>(args.begin() + 8, args.end()),
            (std::vector<std::string>{"--language", "en", "--no-timestamps", "--no-gpu"}));
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(records[0].get("folder")), folder));
  EXPECT_EQ(records[0].get("key"), "absent");
  EXPECT_EQ(records[0].get("job"), "yes");
}

TEST_F(WindowsEarsTest, EachSteeredBehaviour) {
  const struct {
    const char* steering;
    std::size_t clips;
    std::vector<Result<std::string>> replies;
    std::size_t starts;
  } cases[] = {
      {"health_after_ms 600\n", 1, {heard}, 1},
      {"end_after_ms 300\nhealth_never 1\n", 1, {ears_broke}, 1},
      {"inference_status 500\n", 2, {ears_broke, ears_broke}, 2},
      {"clips_before_end 1\n", 3, {heard, ears_broke, heard}, 2},
      {"leave_port 1\n", 1, {ears_broke}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steering);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().wstring().starts_with(L"record-")) std::filesystem::remove(entry.path());
    }
    steer(model, c.steering);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hear(c.clips), c.replies);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    std::size_t starts = 0;
    for (const auto& r : records_in(folder)) starts += r.count("arg") > 0;
    EXPECT_EQ(starts, c.starts);
  }
}

TEST_F(WindowsEarsTest, AModelChangeRestartsAndTheCloudStops) {
  auto [tx, rx] = make_channel<EarsRequest>();
  auto [reply_tx, reply_rx] = make_channel<EarsReply>();
  EarsCancelList cancelled;
  const std::filesystem::path turbo = folder / L"ggml-large-v3-turbo-q5_0.bin";
  std::ofstream(turbo, std::ios::binary) << "lmgg";
  testing::ScriptedMessagesServer sarvam;
  sarvam.push(testing::Script::answer(200, R"({"transcript":"from the cloud"})"));
  ScopedEnv address("SORVEL_SARVAM_ADDRESS", "http://127.0.0.1:" + std::to_string(sarvam.port()));
  ScopedEnv key("SARVAM_API_KEY", "a-sarvam-key");
  std::thread ears([&] { run_ears(platform, system_ears(), folder, rx, reply_tx, cancelled); });
  const auto clip = [&](std::uint64_t n, const char* hearing) {
    ScopedEnv choice("SORVEL_HEARING", hearing);
    tx.send(EarsRequest{HeardClip{std::vector<float>(100, 0.1f), n}, "Sorvel"});
    std::optional<EarsReply> reply = reply_rx.recv();
    return reply ? reply->text : fail("no reply");
  };
  EXPECT_EQ(clip(1, "english"), heard);
  EXPECT_EQ(clip(2, "turbo"), "response_format=text temperature=0 prompt= wav=40044");
  EXPECT_EQ(clip(3, "sarvam"), "from the cloud");
  tx.reset();
  ears.join();
  const auto records = records_in(folder);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(path_from_utf8(records[2].all("arg")[1]), turbo);
  EXPECT_EQ(records[2].all("arg")[9], "auto");
  EXPECT_EQ(sarvam.requests().at(0).target, "/speech-to-text");
}

TEST_F(WindowsEarsTest, SarvamOverHttpsToAPlainPortCannotBeReached) {
  testing::ScriptedMessagesServer plain;
  ScopedEnv address("SORVEL_SARVAM_ADDRESS", "https://127.0.0.1:" + std::to_string(plain.port()));
  ScopedEnv key("SARVAM_API_KEY", "a-sarvam-key");
  EXPECT_EQ(sarvam_speech_to_text(*platform, HeardClip{{0.1f}, 1}, HearingLanguage::Bangla),
            fail("Sarvam cannot be reached. Is the internet on?"));
}

}  // namespace
}  // namespace sorvel

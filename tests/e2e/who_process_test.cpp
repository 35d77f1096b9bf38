// sorvel.exe who-process with our stand-in speech library: its frames as the
// Voice ID thread sees them, how it ends, and its loading failures.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <array>

#include "system/files.h"
#include "system/helper_child.h"
#include "voice/who_frames.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr wchar_t model_name[] = L"3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";

struct VoiceFolder {
  TempFolder folder;
  explicit VoiceFolder(const wchar_t* library = L"standin_sherpa.dll", bool with_model = true) {
    if (library)
      fs::copy_file(testing::beside_this_program(library), folder.path() / L"sherpa-onnx-c-api.dll");
    if (with_model) EXPECT_TRUE(write_file_flushed(folder.path() / model_name, "model"));
  }
  const fs::path& path() const { return folder.path(); }
};

testing::ProgramRun run_worker(const fs::path& folder, const std::optional<fs::path>& input = std::nullopt) {
  return testing::run_program(testing::beside_this_program(L"sorvel.exe"),
                              L"who-process \"" + folder.wstring() + L"\"", {}, 60000, false, input);
}

std::vector<float> read_frame(HelperChild& child) {
  std::array<char, 4> head{};
  EXPECT_TRUE(child.read_exact(head));
  std::vector<char> body(decode_frame_count(head) * 4);
  EXPECT_TRUE(child.read_exact(body));
  return decode_frame_values(body);
}

std::vector<float> clip(std::size_t n) {
  std::vector<float> samples(n, 0.125f);
  samples.front() = -0.5f;
  samples.back() = 0.75f;
  return samples;
}

TEST(WhoProcessTest, ReadyThenOneReplyPerRequestInOrder) {
  VoiceFolder voice;
  ChildCommand command{testing::beside_this_program(L"sorvel.exe"),
                       {"who-process", path_to_utf8(voice.path())},
                       ChildStream::Piped,
                       ChildStream::Piped,
                       ChildStream::Nowhere,
                       std::nullopt};
  auto child = start_helper_child(command);
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(read_frame(**child).empty());  // ready
  const std::string two = encode_frame(clip(2000)) + encode_frame(clip(1600));
  ASSERT_TRUE((*child)->write_all(two));
  EXPECT_EQ(read_frame(**child), (std::vector<float>{2000, -0.5f, 0.75f, 0.5f}));
  EXPECT_EQ(read_frame(**child), (std::vector<float>{1600, -0.5f, 0.75f, 0.5f}));
  ASSERT_TRUE((*child)->write_all(encode_frame({})));
  EXPECT_TRUE(read_frame(**child).empty());
  ASSERT_TRUE((*child)->write_all(encode_frame(clip(100))));  // too short for the model
  EXPECT_TRUE(read_frame(**child).empty());
  ASSERT_TRUE((*child)->write_all(encode_frame(clip(16000))));
  EXPECT_EQ(read_frame(**child).size(), 4u);
}

TEST(WhoProcessTest, EndsCleanlyOnAClosedInputOrAnOverlongCount) {
  VoiceFolder voice;
  auto closed = run_worker(voice.path());
  EXPECT_EQ(closed.exit_code, 0u);
  EXPECT_EQ(closed.err, "");
  EXPECT_EQ(closed.out, encode_frame({}));

  TempFolder requests;
  std::string too_long = encode_frame(clip(1600));
  too_long += std::string("\x01\xa6\x0e\x00", 4);  // 960001
  too_long += encode_frame(clip(1600));
  ASSERT_TRUE(write_file_flushed(requests.path() / L"in.bin", too_long));
  auto refused = run_worker(voice.path(), requests.path() / L"in.bin");
  EXPECT_EQ(refused.exit_code, 0u);
  EXPECT_EQ(refused.err, "");
  EXPECT_EQ(refused.out, encode_frame({}) + encode_frame(std::vector<float>{1600, -0.5f, 0.75f, 0.5f}));
}

TEST(WhoProcessTest, LoadingFailuresComeBeforeAnyFrame) {
  struct Case {
    const wchar_t* library;
    bool model;
    const char* message;
  } cases[] = {
      {nullptr, true, "Cannot load sherpa-onnx-c-api.dll.\n"},
      {L"standin_sherpa_lacking.dll", true, "sherpa-onnx-c-api.dll is not version 2.0.3.\n"},
      {L"standin_sherpa.dll", false, "The Voice ID model could not be loaded.\n"},
  };
  for (const auto& c : cases) {
    VoiceFolder voice(c.library, c.model);
    auto run = run_worker(voice.path());
    EXPECT_EQ(run.exit_code, 1u) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "") << c.message;
  }
}

}  // namespace
}  // namespace sorvel

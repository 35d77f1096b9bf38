// sorvel.exe voice-process with our stand-in speech library: the ready frame
// after the synthesiser exists, the configuration it was made with, frames
// sized by the text the synthesiser got, and each start failure.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "support/file_text.h"
#include "system/files.h"
#include "system/helper_child.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TempFolder;

constexpr char test_lexicon[] = "hello h ə l ˈ O\nthere ð ˈ ɛ ɹ\nanswernull n\nanswerlong l\nanswerexit e\n";

struct VoiceFolder {
  TempFolder folder{"voice-process"};
  explicit VoiceFolder(const wchar_t* library = L"standin_sherpa.dll", bool lexicon = true,
                       std::string_view model = "model") {
    if (library)
      fs::copy_file(testing::beside_this_program(library), folder.path() / L"sherpa-onnx-c-api.dll");
    if (lexicon) EXPECT_TRUE(write_file_flushed(folder.path() / L"lexicon-us-en.txt", test_lexicon));
    EXPECT_TRUE(write_file_flushed(folder.path() / L"model.onnx", model));
  }
  const fs::path& path() const { return folder.path(); }
  std::string file(const wchar_t* name) const { return file_text(folder.path() / name); }
  std::string utf8(const wchar_t* name) const { return path_to_utf8(folder.path() / name); }
};

std::string frame_head(std::uint32_t count) {
  std::string head;
  for (int shift = 0; shift < 32; shift += 8) head += static_cast<char>((count >> shift) & 0xff);
  return head;
}

std::uint32_t read_count(HelperChild& child) {
  std::array<char, 4> head{};
  EXPECT_TRUE(child.read_exact(head));
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(head[i]);
  return count;
}

std::string read_frame(HelperChild& child) {
  std::string body(read_count(child), '\0');
  EXPECT_TRUE(child.read_exact(body));
  return body;
}

Result<HelperChildPtr> start_child(const VoiceFolder& voice) {
  return start_helper_child(ChildCommand{testing::beside_this_program(L"sorvel.exe"),
                                         {"voice-process", path_to_utf8(voice.path())},
                                         ChildStream::Piped,
                                         ChildStream::Piped,
                                         ChildStream::Nowhere,
                                         std::nullopt});
}

TEST(VoiceProcessTest, ReadyAfterTheSynthesiserThenOneFramePerRequest) {
  VoiceFolder voice;
  auto child = start_child(voice);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_frame(**child), "");  // ready
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(voice.file(L"tts-config.txt"),
            "model " + voice.utf8(L"model.onnx") + "\nvoices " + voice.utf8(L"voices.bin") + "\ntokens " +
                voice.utf8(L"tokens.txt") + "\nlexicon " + voice.utf8(L"lexicon-us-en.txt") + "," +
                voice.utf8(L"sorvel-words.txt") + "\nthreads " + std::to_string(std::min(processors, 8u)) +
                "\nlength scale 1\nsentences 1\nsilence scale 0.2\nrest zero yes\n");
  EXPECT_TRUE(voice.file(L"sorvel-words.txt").starts_with("zq0 ˈ\nzq1 ˌ\n"));

  ASSERT_TRUE((*child)->write_all("16 0.86956525\tHello there.\n"));
  const std::string said = read_frame(**child);
  EXPECT_EQ(said.size(), std::string("hello there.").size() * 10 * 2);  // ten samples a byte
  EXPECT_EQ(said.substr(0, 4), std::string("\x00\x00\x47\x01", 4));     // 0, then 0.01 * 32767
  ASSERT_TRUE((*child)->write_all("no tab here\n3 1\tanswernull\n3 1\t***\n2\tHello\r\n"));
  EXPECT_EQ(read_count(**child), 0u);
  EXPECT_EQ(read_count(**child), 0u);
  EXPECT_EQ(read_frame(**child).size(), 100u);
  ASSERT_TRUE((*child)->write_all("3 1\tanswerlong\n"));
  EXPECT_EQ(read_count(**child), 5760002u);
  EXPECT_EQ(voice.file(L"tts-texts.txt"),
            "16 0.869565\thello there.\n3 1\tanswernull\n2 1\thello\n3 1\tanswerlong\n");
}

TEST(VoiceProcessTest, EndOfInputEndsTheChildCleanly) {
  VoiceFolder voice;
  auto run = testing::run_program(testing::beside_this_program(L"sorvel.exe"),
                                  L"voice-process \"" + voice.path().wstring() + L"\"", {}, 60000, false);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, frame_head(0));
}

TEST(VoiceProcessTest, StartFailuresComeBeforeAnyFrame) {
  struct Case {
    const wchar_t* library;
    bool lexicon;
    const char* model;
    const char* message;
  } cases[] = {
      {L"standin_sherpa.dll", false, "model", "Cannot read the word list (entity not found)\n"},
      {nullptr, true, "model", "Cannot load sherpa-onnx-c-api.dll.\n"},
      {L"standin_sherpa_lacking.dll", true, "model", "sherpa-onnx-c-api.dll is not version 2.0.3.\n"},
      {L"standin_sherpa.dll", true, "refuse", "The voice model could not be loaded.\n"},
  };
  for (const auto& c : cases) {
    VoiceFolder voice(c.library, c.lexicon, c.model);
    auto run = testing::run_program(testing::beside_this_program(L"sorvel.exe"),
                                    L"voice-process \"" + voice.path().wstring() + L"\"", {}, 60000, false);
    EXPECT_EQ(run.exit_code, 1u) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "") << c.message;
  }
  auto nowhere = testing::run_program(testing::beside_this_program(L"sorvel.exe"),
                                      L"voice-process C:\\nowhere", {}, 60000, false);
  EXPECT_EQ(nowhere.exit_code, 1u);
  EXPECT_EQ(nowhere.err, "Cannot read the word list (entity not found)\n");
}

}  // namespace
}  // namespace sorvel

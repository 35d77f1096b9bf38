// Downloads through WinHTTP against the same table as the host build, and
// the voice files fetched and unpacked on the real platform by our tar
// stand-in under a temporary SystemRoot.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include "support/download_cases.h"
#include "system/windows/windows_platform.h"
#include "voice/pack.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ScopedEnv;
using testing::Script;

TEST(WindowsDownloadTest, ServerBehaviourToOutcome) {
  testing::expect_download_outcomes();
}

TEST(WindowsDownloadTest, VoiceFilesOnTheRealPlatform) {
  testing::TempFolder temp;
  std::filesystem::create_directories(temp.path() / L"root" / L"System32");
  ASSERT_TRUE(CopyFileW(testing::beside_this_program(L"standin_tar.exe").c_str(),
                        (temp.path() / L"root" / L"System32" / L"tar.exe").c_str(), FALSE));
  ScopedEnv root("SystemRoot", path_to_utf8(temp.path() / L"root"));
  ScopedEnv local("LOCALAPPDATA", path_to_utf8(temp.path() / L"local"));
  ScopedEnv roaming("APPDATA", path_to_utf8(temp.path() / L"roaming"));
  ScopedEnv hearing("SORVEL_HEARING", std::nullopt);
  PlatformPtr platform = make_windows_platform();

  testing::ScriptedMessagesServer server;
  const auto address = [&](const char* path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  };
  // Named as the real archives are, though ustar inside: tar reads the content.
  const struct {
    const char* path;
    std::vector<std::string> files;
    std::optional<std::string> inner;
    VoiceFolderKind where;
  } archives[] = {
      {"/whisper-bin-x64.zip", {"whisper.dll", "whisper-server.exe"}, "Release", VoiceFolderKind::Whisper},
      {"/sherpa.tar.bz2", {"onnxruntime.dll", "sherpa-onnx-c-api.dll"}, "sherpa/lib", VoiceFolderKind::Voice},
      {"/kokoro.tar.bz2",
       {"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt", "LICENSE"},
       "kokoro-multi-lang-v1_0",
       VoiceFolderKind::Voice},
      {"/speaker.onnx", {"speaker.onnx"}, std::nullopt, VoiceFolderKind::Voice},
  };
  DownloadCatalogue catalogue;
  for (const auto& a : archives) {
    std::string bytes = "speaker model";
    if (a.inner) {
      std::vector<std::pair<std::string, std::string>> members;
      for (const std::string& f : a.files) members.push_back({*a.inner + "/" + f, "content of " + f});
      members.push_back({*a.inner + "/extra.txt", "not asked for"});
      testing::write_ustar(temp.path() / L"made.tar", members);
      bytes = *read_whole_file(temp.path() / L"made.tar");
    }
    server.push(Script::answer(200, bytes));
    catalogue.archives.push_back(
        {{address(a.path), bytes.size(), *sha256_hex(bytes)}, a.files, a.inner, a.where});
  }
  const std::string english = "lmgg english model";
  server.push(Script::answer(200, english));
  catalogue.models["english"] = {address("/english"), english.size(), *sha256_hex(english)};

  EXPECT_FALSE(voice_readiness(*platform));
  DownloadProgress table;
  std::atomic<bool> stop{false};
  const Done fetched = voice_pack_download(*platform, catalogue, table, stop);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_TRUE(voice_readiness(*platform));
  const std::filesystem::path voice = *voice_folder(*platform);
  EXPECT_EQ(read_whole_file(voice / L"tokens.txt").value_or(""), "content of tokens.txt");
  EXPECT_EQ(read_whole_file(*whisper_folder(*platform) / L"ggml-base.en.bin").value_or(""), english);
  EXPECT_FALSE(std::filesystem::exists(voice / L"extra.txt"));
  EXPECT_FALSE(std::filesystem::exists(voice / L"unpacking"));
  EXPECT_EQ(server.requests().size(), 5u);
}

}  // namespace
}  // namespace sorvel

// The voice files download against the scripted server, with an unpack that
// takes a plain list of member names for an archive.
#include <gtest/gtest.h>

#include <thread>

#include "settings.h"
#include "support/file_text.h"
#include "support/host_env.h"
#include "support/scripted_messages_server.h"
#include "system/digest.h"
#include "voice/pack.h"
#include "voice/voice_test_folders.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

// Writes each asked-for member that the archive's text names, as the
// system's tar does with members it finds.
struct ScriptedUnpack {
  Done operator()(const std::filesystem::path& archive, const std::vector<std::string>& members,
                  const std::filesystem::path& folder) {
    ++unpacks;
    if (fails) return fail("The voice files could not be unpacked.");
    const std::string names = file_text(archive);
    for (const std::string& member : members) {
      if (names.find(member + "\n") == std::string::npos)
        return fail("The voice files could not be unpacked.");
      std::filesystem::create_directories((folder / member).parent_path());
      put_file(folder / member, "unpacked " + member);
    }
    return done();
  }
  int unpacks = 0;
  bool fails = false;
};

class VoicePackDownloadTest : public ::testing::Test {
 protected:
  VoicePackDownloadTest() {
    fake->unpack = [this](const auto& archive, const auto& members, const auto& folder) {
      return unpacker(archive, members, folder);
    };
    fake->local_dir = temp.path() / "local";
    fake->roaming_dir = temp.path() / "roaming";
    std::filesystem::create_directories(*fake->roaming_dir);
    const struct {
      std::vector<std::string> files;
      std::optional<std::string> inner;
      VoiceFolderKind where;
    } archives[] = {
        {{"ggml.dll", "whisper-server.exe"}, "Release", VoiceFolderKind::Whisper},
        {{"sherpa-onnx-c-api.dll", "onnxruntime.dll"}, "lib/x", VoiceFolderKind::Voice},
        {{"model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt"}, "kokoro", VoiceFolderKind::Voice},
        {{"speaker.onnx"}, std::nullopt, VoiceFolderKind::Voice},
    };
    for (std::size_t i = 0; i < std::size(archives); ++i) {
      std::string body;
      for (const std::string& f : archives[i].files) body += archives[i].inner.value_or("") + "/" + f + "\n";
      if (!archives[i].inner) body = "speaker model bytes";
      bodies.push_back(body);
      catalogue.archives.push_back({{address("/" + std::to_string(i + 1)), body.size(), *sha256_hex(body)},
                                    archives[i].files,
                                    archives[i].inner,
                                    archives[i].where});
    }
    catalogue.models["english"] = {address("/english"), english.size(), *sha256_hex(english)};
  }

  std::string address(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
  }
  std::filesystem::path voice() const { return *voice_folder(*fake); }
  std::filesystem::path whisper() const { return *whisper_folder(*fake); }
  void serve(std::size_t archive) { server.push(Script::answer(200, bodies[archive - 1])); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server.requests()) out.push_back(r.target);
    return out;
  }
  Done run() { return voice_pack_download(*fake, catalogue, *table, stop, DownloadLimits{2000ms, 2000ms}); }
  // Everything in place but the archive files listed.
  void put_all() {
    for (const VoiceArchive& a : catalogue.archives) {
      const std::filesystem::path where = a.destination == VoiceFolderKind::Voice ? voice() : whisper();
      for (const std::string& f : a.files) {
        std::filesystem::create_directories(where);
        put_file(where / f, "x");
      }
    }
  }

  TempFolder temp{"voice-pack"};
  ScriptedMessagesServer server;
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  ScriptedUnpack unpacker;
  DownloadCatalogue catalogue;
  std::vector<std::string> bodies;
  const std::string english = "the english model";
  DownloadTable table = std::make_shared<DownloadProgress>();
  std::atomic<bool> stop{false};
  HostEnv no_hearing{"SORVEL_HEARING", std::nullopt};
};

TEST_F(VoicePackDownloadTest, AllMissingFetchesEachArchiveThenEnglish) {
  const std::uint64_t archives = bodies[0].size() + bodies[1].size() + bodies[2].size() + bodies[3].size();
  EXPECT_EQ(voice_download_size(*fake, catalogue), archives + english.size());
  for (std::size_t i = 1; i <= 4; ++i) serve(i);
  server.push(Script::answer(200, english));
  ASSERT_TRUE(table->begin(voice_files_download, 0, {}));
  ASSERT_TRUE(run());
  EXPECT_EQ(targets(), (std::vector<std::string>{"/1", "/2", "/3", "/4", "/english"}));
  EXPECT_EQ(file_text(whisper() / "whisper-server.exe"), "unpacked Release/whisper-server.exe");
  EXPECT_EQ(file_text(voice() / "onnxruntime.dll"), "unpacked lib/x/onnxruntime.dll");
  EXPECT_EQ(file_text(voice() / "speaker.onnx"), bodies[3]);  // fetched straight to its place
  EXPECT_EQ(file_text(whisper() / "ggml-base.en.bin"), english);
  EXPECT_EQ(unpacker.unpacks, 3);
  EXPECT_FALSE(std::filesystem::exists(voice() / "unpacking"));
  EXPECT_FALSE(std::filesystem::exists(whisper() / "unpacking"));
  EXPECT_EQ(table->download_progress(voice_files_download)->done, archives + english.size());
  EXPECT_EQ(voice_download_size(*fake, catalogue), 0u);
  EXPECT_TRUE(voice_readiness(*fake));
}

TEST_F(VoicePackDownloadTest, OnlyTheArchiveOfAMissingFile) {
  put_all();
  put_file(whisper() / "ggml-base.en.bin", "model");
  EXPECT_EQ(start_voice_download(fake, catalogue, table), fail("The voice files are here already."));
  std::filesystem::remove(voice() / "tokens.txt");
  EXPECT_EQ(voice_download_size(*fake, catalogue), bodies[2].size());
  serve(3);
  ASSERT_TRUE(run());
  EXPECT_EQ(targets(), std::vector<std::string>{"/3"});
  EXPECT_EQ(file_text(voice() / "tokens.txt"), "unpacked kokoro/tokens.txt");
  EXPECT_EQ(file_text(voice() / "model.onnx"), "unpacked kokoro/model.onnx");  // replaced
}

TEST_F(VoicePackDownloadTest, StopInArchiveThreeThenARestart) {
  const std::uint64_t archives = bodies[0].size() + bodies[1].size() + bodies[2].size() + bodies[3].size();
  serve(1);
  serve(2);
  Script slow = Script::stream_in_chunks(bodies[2], 8, 100ms);
  slow.sent = [&](std::size_t index) {
    if (index == 1) table->stop_download(voice_files_download);
  };
  server.push(slow);
  ASSERT_TRUE(start_voice_download(fake, catalogue, table));
  EXPECT_EQ(start_voice_download(fake, catalogue, table), fail("It is downloading already."));
  for (int i = 0; i < 1000 && table->is_downloading(voice_files_download); ++i)
    std::this_thread::sleep_for(10ms);
  const std::optional<DownloadSnapshot> stopped = table->download_progress(voice_files_download);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->problem, "Download stopped.");
  EXPECT_EQ(stopped->total, archives + english.size());
  EXPECT_TRUE(std::filesystem::exists(whisper() / "whisper-server.exe"));
  EXPECT_TRUE(std::filesystem::exists(voice() / "sherpa-onnx-c-api.dll"));
  EXPECT_FALSE(std::filesystem::exists(voice() / "unpacking"));

  serve(3);
  serve(4);
  server.push(Script::answer(200, english));
  ASSERT_TRUE(start_voice_download(fake, catalogue, table));
  for (int i = 0; i < 1000 && table->is_downloading(voice_files_download); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(table->download_progress(voice_files_download), std::nullopt);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/1", "/2", "/3", "/3", "/4", "/english"}));
  EXPECT_TRUE(voice_readiness(*fake));
}

TEST_F(VoicePackDownloadTest, FailedUnpackAndFailedMove) {
  put_all();
  std::filesystem::remove(voice() / "voices.bin");
  unpacker.fails = true;
  serve(3);
  EXPECT_EQ(run(), fail("The voice files could not be unpacked."));
  EXPECT_FALSE(std::filesystem::exists(voice() / "unpacking"));

  unpacker.fails = false;
  // A folder where a member must go cannot be replaced by it.
  std::filesystem::create_directories(voice() / "voices.bin" / "inside");
  serve(3);
  EXPECT_EQ(run(), fail("I could not put the voice files in their place. Is the disk full?"));
  EXPECT_EQ(file_text(voice() / "model.onnx"), "unpacked kokoro/model.onnx");  // moved before
  EXPECT_EQ(file_text(voice() / "tokens.txt"), "x");                           // left unmoved after
  EXPECT_FALSE(std::filesystem::exists(voice() / "unpacking"));
}

TEST_F(VoicePackDownloadTest, EnglishAndVoiceFilesRefuseEachOther) {
  ASSERT_TRUE(table->begin("english", 10, {}));
  EXPECT_EQ(start_voice_download(fake, catalogue, table),
            fail("The English model is downloading. Wait for it, or stop it."));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(VoicePackDownloadTest, TheProductsOwnSizes) {
  const DownloadCatalogue& product = built_in_catalogue();
  EXPECT_EQ(voice_download_size(*fake, product), 562462960u);
  for (const VoiceArchive& a : product.archives) {
    const std::filesystem::path where = a.destination == VoiceFolderKind::Voice ? voice() : whisper();
    std::filesystem::create_directories(where);
    for (const std::string& f : a.files) put_file(where / f, "x");
  }
  EXPECT_EQ(voice_download_size(*fake, product), 147964211u);
  std::filesystem::remove(voice() / "tokens.txt");
  EXPECT_EQ(voice_download_size(*fake, product), 349886476u + 147964211u);
  ASSERT_TRUE(remember_choice(*fake, {{"hearing", "sarvam"}}));
  EXPECT_EQ(voice_download_size(*fake, product), 349886476u);
}

// The product's own files, each fetched from the test's server in place of
// its host: a file of the right size that is not the published one is
// neither unpacked nor placed.
TEST_F(VoicePackDownloadTest, AWrongFileOfTheProductsIsNotPlaced) {
  DownloadCatalogue product = built_in_catalogue();
  const auto on_test_server = [&](DownloadFile& file) {
    const std::size_t path = file.address.find('/', std::string("https://").size());
    file.address = address(file.address.substr(path));
  };
  for (VoiceArchive& a : product.archives) on_test_server(a.file);
  for (auto& [key, file] : product.models) on_test_server(file);
  const DownloadFile& whisper_zip = product.archives[0].file;
  server.push(Script::answer(200, std::string(whisper_zip.size, 'w')));
  EXPECT_EQ(voice_pack_download(*fake, product, *table, stop, DownloadLimits{2000ms, 2000ms}),
            fail("The download was broken. Try again."));
  EXPECT_EQ(targets(),
            std::vector<std::string>{"/ggml-org/whisper.cpp/releases/download/b5907/whisper-bin-x64.zip"});
  EXPECT_EQ(unpacker.unpacks, 0);
  EXPECT_FALSE(std::filesystem::exists(whisper() / "unpacking"));
  EXPECT_FALSE(std::filesystem::exists(whisper() / "whisper-server.exe"));
}

}  // namespace
}  // namespace sorvel::testing

// Downloads from the scripted server: what each way the server behaves
// leaves on the disk and tells the person.
#include "voice/downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/download_cases.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/host_env.h"
#include "support/scripted_messages_server.h"
#include "support/sha256_cases.h"
#include "support/temp_folder.h"
#include "system/digest.h"
#include "system/sockets.h"
#include "voice/models.h"
#include "voice/pack.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(DownloadModel, ServerBehaviourToOutcome) {
  expect_download_outcomes();
}

TEST(DownloadModel, FailedRenameKeepsThePart) {
  ScriptedMessagesServer server;
  TempFolder temp("downloads");
  const std::filesystem::path target = temp.path() / "archive";
  std::filesystem::create_directories(target / "in the way");
  server.push(Script::answer(200, download_body));
  std::atomic<bool> stop{false};
  EXPECT_EQ(download_model("http://127.0.0.1:" + std::to_string(server.port()) + "/a", target,
                           download_body.size(), download_digest, stop, nullptr),
            fail("I could not put the model in its place."));
  EXPECT_EQ(file_text(temp.path() / "archive.part"), download_body);
}

TEST(DownloadProgressTable, TwoStartsAtOnceNeverBothRun) {
  for (int round = 0; round < 200; ++round) {
    DownloadProgress table;
    std::atomic<int> started{0};
    std::thread english([&] {
      if (table.begin("english", 1, {{"voice-files", "It is coming with the voice files already."}}))
        ++started;
    });
    std::thread voice([&] {
      if (table.begin("voice-files", 1,
                      {{"english", "The English model is downloading. Wait for it, or stop it."}}))
        ++started;
    });
    english.join();
    voice.join();
    ASSERT_EQ(started, 1) << "round " << round;
  }
}

TEST(DownloadProgressTable, EntriesFollowTheirDownload) {
  DownloadProgress table;
  auto stop = table.begin("turbo", 500, {});
  ASSERT_TRUE(stop);
  EXPECT_EQ(table.begin("turbo", 500, {}), fail("It is downloading already."));
  table.note_download_progress("turbo", 120);
  EXPECT_EQ(table.download_progress("turbo"), (DownloadSnapshot{std::nullopt, 120, 500}));
  table.stop_download("turbo");
  EXPECT_TRUE((*stop)->load());
  table.end("turbo", fail("Download stopped."));
  EXPECT_EQ(table.download_progress("turbo"), (DownloadSnapshot{"Download stopped.", 120, 500}));
  EXPECT_FALSE(table.is_downloading("turbo"));
  auto again = table.begin("turbo", 500, {});
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->load());
  EXPECT_EQ(table.download_progress("turbo"), (DownloadSnapshot{std::nullopt, 0, 500}));
  table.end("turbo", done());
  EXPECT_EQ(table.download_progress("turbo"), std::nullopt);
}

// Every file Sorvel fetches, as its host publishes it: an edit that breaks
// one address, size or digest shows here.
TEST(BuiltInCatalogue, EachFileItsAddressSizeAndDigest) {
  const std::string hub = "https://huggingface.co/";
  const std::string releases = "https://github.com/";
  const struct {
    std::string address;
    std::uint64_t size;
    std::string digest;
  } models[] = {
      {hub + "ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin", 147964211,
       "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"},
      {hub + "SayedShaun/bengali-whisper-medium-ggml/resolve/main/ggml-model-q8_0.bin", 823414983,
       "a6827a244c5041a5c97a9d04e5b0a8076f0aad38faef5dbec8943d833dfe04eb"},
      {hub + "ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin", 574041195,
       "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
  };
  const DownloadCatalogue& product = built_in_catalogue();
  ASSERT_EQ(product.models.size(), 3u);
  for (const auto& [key, expected] :
       {std::pair{"english", models[0]}, {"bangla", models[1]}, {"turbo", models[2]}}) {
    SCOPED_TRACE(key);
    const auto found = product.models.find(key);
    ASSERT_NE(found, product.models.end());
    EXPECT_EQ(found->second.address, expected.address);
    EXPECT_EQ(found->second.size, expected.size);
    EXPECT_EQ(found->second.digest, expected.digest);
  }

  const struct {
    std::string address;
    std::uint64_t size;
    std::string digest;
    std::optional<std::string> inner;
  } archives[] = {
      {releases + "ggml-org/whisper.cpp/releases/download/b5907/whisper-bin-x64.zip", 9168428,
       "ecca07b277d943e9b9f4712856a144b857271a6b333104e511e1988e80db582b", "Release"},
      {releases +
           "k2-fsa/sherpa-onnx/releases/download/v2.0.3/sherpa-onnx-v2.0.3-win-x64-shared-MD-Release.tar.bz2",
       27162680, "dd1eea0b1f88733aefebd8397412b7f17d00fa1d44140f4c69d11f060c0156d5",
       "sherpa-onnx-v2.0.3-win-x64-shared-MD-Release/lib"},
      {releases + "k2-fsa/sherpa-onnx/releases/download/tts-models/kokoro-multi-lang-v1_0.tar.bz2", 349886476,
       "60703707bc05ccd48d60e1eb723f38b07d6e474795a0b6a588d7220400e0f7a4", "kokoro-multi-lang-v1_0"},
      {releases + "k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/"
                  "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx",
       28281165, "53cab20ba8f2eb2f6e2d89ecc18e88ef3222169b61b4419cbc13666744a4574b", std::nullopt},
  };
  ASSERT_EQ(product.archives.size(), std::size(archives));
  for (std::size_t i = 0; i < std::size(archives); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(product.archives[i].file.address, archives[i].address);
    EXPECT_EQ(product.archives[i].file.size, archives[i].size);
    EXPECT_EQ(product.archives[i].file.digest, archives[i].digest);
    EXPECT_EQ(product.archives[i].inner_folder, archives[i].inner);
  }
}

// Whatever the table holds, nothing built in goes without its check or
// without the account that owns it.
TEST(BuiltInCatalogue, NoEntryWithoutDigestOrAccount) {
  const DownloadCatalogue& product = built_in_catalogue();
  std::vector<const DownloadFile*> files;
  for (const auto& [key, file] : product.models) files.push_back(&file);
  for (const VoiceArchive& archive : product.archives) files.push_back(&archive.file);
  for (const DownloadFile* file : files) {
    SCOPED_TRACE(file->address);
    EXPECT_EQ(file->digest.size(), 64u);
    EXPECT_TRUE(std::all_of(file->digest.begin(), file->digest.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_GT(file->size, 0u);
    // https://host/account/repository/...: no empty part before the file.
    ASSERT_TRUE(file->address.starts_with("https://"));
    const std::string path = file->address.substr(std::string("https://").size());
    EXPECT_EQ(path.find("//"), std::string::npos);
    const std::size_t host_end = path.find('/');
    ASSERT_NE(host_end, std::string::npos);
    const std::size_t account_end = path.find('/', host_end + 1);
    ASSERT_NE(account_end, std::string::npos);
    EXPECT_GT(account_end, host_end + 1);
  }
}

class HearingDownloadTest : public ::testing::Test {
 protected:
  HearingDownloadTest() {
    fake->local_dir = local.path();
    fake->roaming_dir = roaming.path();
    catalogue.models["english"] = {address(), download_body.size(), download_digest};
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/english"; }
  Done start(const std::string& key) { return start_hearing_model_download(fake, catalogue, table, key); }
  // Waits for the download thread to leave the running state.
  std::optional<DownloadSnapshot> finished(const std::string& key) {
    for (int i = 0; i < 2000 && table->is_downloading(key); ++i) std::this_thread::sleep_for(10ms);
    return table->download_progress(key);
  }

  ScriptedMessagesServer server;
  TempFolder local{"hearing-download-local"};
  TempFolder roaming{"hearing-download-roaming"};
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  DownloadCatalogue catalogue;
  DownloadTable table = std::make_shared<DownloadProgress>();
  HostEnv no_hearing{"SORVEL_HEARING", std::nullopt};
};

TEST_F(HearingDownloadTest, FetchesIntoTheWhisperFolder) {
  const HearingModel english = built_in_hearing_models().front();
  EXPECT_EQ(hearing_model_readiness(*fake, english), fail("Not downloaded yet."));
  server.push(Script::answer(500, ""));
  ASSERT_TRUE(start("english"));
  EXPECT_EQ(finished("english"),
            (DownloadSnapshot{"The download could not start. Is the internet on?", 0, download_body.size()}));

  server.push(Script::stream_in_chunks(download_body, 50'000, 20ms));
  ASSERT_TRUE(start("english"));
  EXPECT_EQ(finished("english"), std::nullopt);
  EXPECT_EQ(file_text(*whisper_folder(*fake) / "ggml-base.en.bin"), download_body);
  EXPECT_TRUE(hearing_model_readiness(*fake, english));
  EXPECT_EQ(start("english"), fail("It is downloaded already."));
}

TEST_F(HearingDownloadTest, Refusals) {
  std::filesystem::path own = local.path() / "own.bin";
  std::ofstream(own) << "lmgg";
  std::ofstream(roaming.path() / "hearing-models.txt") << "Mine\ten\t" << own.string() << "\n";
  EXPECT_EQ(start("nothing"), fail("I do not know that model."));
  EXPECT_EQ(start("sarvam"), fail("Only Sorvel's own models can be downloaded here."));
  EXPECT_EQ(start("own-mine"), fail("Only Sorvel's own models can be downloaded here."));
  // A built-in model this catalogue has no file for.
  EXPECT_EQ(start("bangla"), fail("Only Sorvel's own models can be downloaded here."));

  ASSERT_TRUE(table->begin("voice-files", 10, {}));
  EXPECT_EQ(start("english"), fail("It is coming with the voice files already."));
  table->end("voice-files", fail("Download stopped."));
  ASSERT_TRUE(table->begin("english", 10, {}));
  EXPECT_EQ(start("english"), fail("It is downloading already."));
  EXPECT_TRUE(server.requests().empty());

  fake->local_dir.reset();
  EXPECT_EQ(start("turbo"), fail("Only Sorvel's own models can be downloaded here."));
  catalogue.models["turbo"] = {address(), 1, "00"};
  EXPECT_EQ(start("turbo"), fail("There is no folder for models here."));
}

}  // namespace
}  // namespace sorvel::testing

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
  // No file address in this catalogue: the product's unknown digests too.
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

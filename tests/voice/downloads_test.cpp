// Downloads from the scripted server: what each way the server behaves
// leaves on the disk and tells the person.
#include "voice/downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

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

const std::string body = sha256_pattern(200'000);
const std::string body_digest = *sha256_hex(body);

std::string changed_byte(std::string s) {
  s[123'456] ^= 1;
  return s;
}

TEST(DownloadModel, ServerBehaviourToOutcome) {
  ScriptedMessagesServer server;
  TempFolder temp("downloads");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string file_url = base + "/file.bin";
  const std::uint16_t refused = [] {
    auto listener = listen_loopback();
    const std::uint16_t port = (*listener)->port();
    (*listener)->close();
    return port;
  }();
  const std::filesystem::path blocked = temp.path() / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";

  struct Case {
    const char* what;
    std::vector<Script> scripts;
    std::string address;
    std::uint64_t size;
    std::string digest;
    std::filesystem::path target;
    Done outcome;
    std::size_t requests;
    bool stop_after_first_chunk = false;
  };
  const std::filesystem::path target = temp.path() / "models" / "ggml-base.en.bin";
  const Done broken = fail("The download was broken. Try again.");
  const Done no_start = fail("The download could not start. Is the internet on?");
  std::vector<Case> cases;
  cases.push_back(
      {"right", {Script::answer(200, body)}, file_url, body.size(), body_digest, target, done(), 1});
  cases.push_back({"one byte changed",
                   {Script::answer(200, changed_byte(body))},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   broken,
                   1});
  cases.push_back({"too long",
                   {Script::answer(200, body + std::string(300'000, 'x'))},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   broken,
                   1});
  cases.push_back({"too short",
                   {Script::answer(200, body.substr(1))},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   broken,
                   1});
  cases.push_back({"size 0", {Script::answer(200, body)}, file_url, 0, body_digest, target, done(), 1});
  cases.push_back(
      {"404", {Script::answer(404, "gone")}, file_url, body.size(), body_digest, target, no_start, 1});
  cases.push_back({"refused",
                   {},
                   "http://127.0.0.1:" + std::to_string(refused) + "/x",
                   body.size(),
                   body_digest,
                   target,
                   no_start,
                   0});
  cases.push_back({"302",
                   {Script::redirect(302, base + "/moved.bin"), Script::answer(200, body)},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   done(),
                   2});
  cases.push_back({"trickled then stopped",
                   {Script::stream_in_chunks(body, 1000, 20ms)},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   fail("Download stopped."),
                   1,
                   true});
  cases.push_back({"stalled",
                   {Script::stall_after_headers(5s, body.substr(0, 5000))},
                   file_url,
                   body.size(),
                   body_digest,
                   target,
                   fail("The download broke off. Try again."),
                   1});
  cases.push_back({"a file in place of the folder",
                   {Script::answer(200, body)},
                   file_url,
                   body.size(),
                   body_digest,
                   blocked / "model.bin",
                   fail("I cannot write the model's folder."),
                   1});
  cases.push_back({"empty digest",
                   {},
                   file_url,
                   body.size(),
                   "",
                   target,
                   fail("I cannot check that file, so I do not fetch it."),
                   0});
  cases.push_back(
      {"foreign http", {}, "http://example.com/file.bin", body.size(), body_digest, target, no_start, 0});

  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(target);
    for (const Script& s : c.scripts) server.push(s);
    std::atomic<bool> stop{false};
    std::uint64_t last = 0;
    const Done outcome = download_model(
        c.address, c.target, c.size, c.digest, stop,
        [&](std::uint64_t count) {
          last = count;
          if (c.stop_after_first_chunk) stop = true;
        },
        DownloadLimits{2000ms, 300ms});
    EXPECT_EQ(outcome, c.outcome);
    requests += c.requests;
    EXPECT_EQ(server.requests().size(), requests);
    std::filesystem::path part = c.target;
    part.replace_extension(".part");
    EXPECT_FALSE(std::filesystem::exists(part));
    if (outcome) {
      EXPECT_EQ(file_text(c.target), body);
      EXPECT_EQ(last, body.size());
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.target));
    }
  }
  const std::vector<RecordedRequest> sent = server.requests();
  EXPECT_EQ(sent.front().method, "GET");
  EXPECT_EQ(sent.front().target, "/file.bin");
  EXPECT_EQ(sent[7].target, "/moved.bin");
}

TEST(DownloadModel, FailedRenameKeepsThePart) {
  ScriptedMessagesServer server;
  TempFolder temp("downloads");
  const std::filesystem::path target = temp.path() / "archive";
  std::filesystem::create_directories(target / "in the way");
  server.push(Script::answer(200, body));
  std::atomic<bool> stop{false};
  EXPECT_EQ(download_model("http://127.0.0.1:" + std::to_string(server.port()) + "/a", target, body.size(),
                           body_digest, stop, nullptr),
            fail("I could not put the model in its place."));
  EXPECT_EQ(file_text(temp.path() / "archive.part"), body);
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
    catalogue.models["english"] = {address(), body.size(), body_digest};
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
            (DownloadSnapshot{"The download could not start. Is the internet on?", 0, body.size()}));

  server.push(Script::stream_in_chunks(body, 50'000, 20ms));
  ASSERT_TRUE(start("english"));
  EXPECT_EQ(finished("english"), std::nullopt);
  EXPECT_EQ(file_text(*whisper_folder(*fake) / "ggml-base.en.bin"), body);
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

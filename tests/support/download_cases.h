#pragma once
// One table of how a download server behaves and what download_model makes
// of it (sentence, target, ".part", progress, requests), run by the host
// tests over the plain client and by the Windows tests through WinHTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/scripted_messages_server.h"
#include "support/sha256_cases.h"
#include "support/temp_folder.h"
#include "system/digest.h"
#include "system/sockets.h"
#include "voice/downloads.h"

namespace sorvel::testing {

using namespace std::chrono_literals;

inline const std::string download_body = sha256_pattern(200'000);
inline const std::string download_digest = *sha256_hex(download_body);

inline std::string changed_byte(std::string s) {
  s[123'456] ^= 1;
  return s;
}

// Runs the whole table against a fresh scripted server.
inline void expect_download_outcomes() {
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
  cases.push_back({"right",
                   {Script::answer(200, download_body)},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   done(),
                   1});
  cases.push_back({"one byte changed",
                   {Script::answer(200, changed_byte(download_body))},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   broken,
                   1});
  cases.push_back({"too long",
                   {Script::answer(200, download_body + std::string(300'000, 'x'))},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   broken,
                   1});
  cases.push_back({"too short",
                   {Script::answer(200, download_body.substr(1))},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   broken,
                   1});
  cases.push_back(
      {"size 0", {Script::answer(200, download_body)}, file_url, 0, download_digest, target, done(), 1});
  cases.push_back({"404",
                   {Script::answer(404, "gone")},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   no_start,
                   1});
  cases.push_back({"refused",
                   {},
                   "http://127.0.0.1:" + std::to_string(refused) + "/x",
                   download_body.size(),
                   download_digest,
                   target,
                   no_start,
                   0});
  cases.push_back({"302",
                   {Script::redirect(302, base + "/moved.bin"), Script::answer(200, download_body)},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   done(),
                   2});
  cases.push_back({"trickled then stopped",
                   {Script::stream_in_chunks(download_body, 1000, 20ms)},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   fail("Download stopped."),
                   1,
                   true});
  cases.push_back({"stalled",
                   {Script::stall_after_headers(5s, download_body.substr(0, 5000))},
                   file_url,
                   download_body.size(),
                   download_digest,
                   target,
                   fail("The download broke off. Try again."),
                   1});
  cases.push_back({"a file in place of the folder",
                   {Script::answer(200, download_body)},
                   file_url,
                   download_body.size(),
                   download_digest,
                   blocked / "model.bin",
                   fail("I cannot write the model's folder."),
                   1});
  cases.push_back({"empty digest",
                   {},
                   file_url,
                   download_body.size(),
                   "",
                   target,
                   fail("I cannot check that file, so I do not fetch it."),
                   0});
  cases.push_back({"foreign http",
                   {},
                   "http://example.com/file.bin",
                   download_body.size(),
                   download_digest,
                   target,
                   no_start,
                   0});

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
      EXPECT_EQ(file_text(c.target), download_body);
      EXPECT_EQ(last, download_body.size());
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.target));
    }
  }
  const std::vector<RecordedRequest> sent = server.requests();
  EXPECT_EQ(sent.front().method, "GET");
  EXPECT_EQ(sent.front().target, "/file.bin");
  EXPECT_EQ(sent[7].target, "/moved.bin");
}

}  // namespace sorvel::testing

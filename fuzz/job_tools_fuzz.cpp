// Feeds arbitrary lines to the tools server of a stopped job: each reply
// must be one compact line of valid JSON carrying the request's id (null for
// a line that is no proper message).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "job/tools.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sorvel::testing::FakePlatform platform;
  static sorvel::JobState& job = [] -> sorvel::JobState& {
    static sorvel::JobState stopped;
    stopped.folder = "C:\\Nowhere";
    stopped.stop = true;
    return stopped;
  }();
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> reply = sorvel::job_tools_reply(job, platform, line);
  if (!reply) return 0;
  if (reply->find('\n') != std::string::npos) {
    std::fprintf(stderr, "a reply of more than one line\n");
    std::abort();
  }
  nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("id")) {
    std::fprintf(stderr, "a reply that is no proper message: %s\n", reply->c_str());
    std::abort();
  }
  const bool unparsed = parsed.contains("error") && parsed["error"]["code"] == -32700;
  nlohmann::json request = unparsed ? nlohmann::json() : nlohmann::json::parse(line, nullptr, false);
  if (unparsed ? !parsed["id"].is_null() : request.is_discarded() || parsed["id"] != request["id"]) {
    std::fprintf(stderr, "a reply with another id: %s\n", reply->c_str());
    std::abort();
  }
  return 0;
}

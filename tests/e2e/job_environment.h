#pragma once
// What a `sorvel do "as a job: ..."` run needs to have our stand-in
// claude.exe do the job: Claude Code chosen, no way or private mode from the
// person's settings, no API key, the stand-in's script and records, and its
// folder first on the search path.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/env.h"
#include "system/files.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

inline std::vector<std::unique_ptr<ScopedEnv>> stand_in_job_environment(const std::filesystem::path& script,
                                                                        const std::filesystem::path& records,
                                                                        const std::filesystem::path& bin) {
  std::vector<std::unique_ptr<ScopedEnv>> scoped;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"SORVEL_BRAIN", "claude-code"},
           {"SORVEL_WAY", std::nullopt},
           {"SORVEL_PRIVATE", std::nullopt},
           {"ANTHROPIC_API_KEY", std::nullopt},
           {"SORVEL_TEST_PEER_SCRIPT", path_to_utf8(script)},
           {"SORVEL_TEST_PEER_RECORDS", path_to_utf8(records)},
           {"PATH", path_to_utf8(bin) + ";" + env_var("PATH").value_or("")}})
    scoped.push_back(std::make_unique<ScopedEnv>(name, value));
  return scoped;
}

// Whether the job's own claude has started in `records`. The brain's claude
// is warm-started at once, so a record alone does not tell: the job's is the
// one that works at medium effort.
inline bool job_claude_started(const std::filesystem::path& records) {
  for (const Record& r : records_in(records)) {
    const std::vector<std::string> args = args_of(r);
    const auto effort = std::ranges::find(args, "--effort");
    if (effort != args.end() && effort + 1 != args.end() && effort[1] == "medium") return true;
  }
  return false;
}

}  // namespace sorvel::testing

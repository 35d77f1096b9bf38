#pragma once
// What a `sorvel do "as a job: ..."` run needs to have our stand-in
// claude.exe do the job: Claude Code chosen, no way or private mode from the
// person's settings, no API key, the stand-in's script and records, and its
// folder first on the search path.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/env.h"
#include "system/files.h"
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

}  // namespace sorvel::testing

#pragma once
// A computer with no brain on it for the scope of a host test: an empty
// search path and home folder, no brain chosen, no models folder and no keys
// in the environment. Tests add the programs, keys and models they need.
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {

struct BareComputer {
  TempFolder bin{"bin"};
  TempFolder home{"home"};
  HostEnv path{"PATH", path_to_utf8(bin.path())};
  HostEnv profile{"USERPROFILE", path_to_utf8(home.path())};
  HostEnv brain{"SORVEL_BRAIN", std::nullopt};
  HostEnv models{"SORVEL_MODELS_FOLDER", std::nullopt};
  HostEnv claude_key{"ANTHROPIC_API_KEY", std::nullopt};
  HostEnv gemini_key{"GEMINI_API_KEY", std::nullopt};
};

}  // namespace sorvel::testing

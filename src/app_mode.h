#pragma once
// What run_app runs: a tag with an optional payload, and beside it the toggle
// flag that only `app --toggle` sets.
#include <cstdint>
#include <string>

namespace sorvel {

struct AppMode {
  enum class Tag : std::uint8_t {
    Start = 0, App = 1, Demo = 2, TryScenario = 3, TryBrain = 4, TryApp = 5, TryVoice = 6,
    TryInstant = 7, Do = 8, Mcp = 9
  };
  Tag tag = Tag::Start;
  std::string payload;  // the scenario name of TryScenario, the request text of Do
  bool operator==(const AppMode&) const = default;
};

}  // namespace sorvel

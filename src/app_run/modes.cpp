#include "app_run/modes.h"

#include <array>

namespace sorvel {

namespace {

using T = AppMode::Tag;

struct Row {
  T tag;
  ModeFeatures features;
};

// single instance, out of captures, skip check, voice, door, workers, echo,
// page window, brain allowed
constexpr std::array<Row, 10> table{{
    {T::Start, {true, true, false, true, true, true, false, false, true}},
    {T::App, {true, true, false, true, true, true, false, true, true}},
    {T::Demo, {false, false, false, false, false, false, false, false, true}},
    {T::TryScenario, {true, true, true, false, false, false, false, false, true}},
    {T::TryBrain, {true, true, true, true, true, true, false, false, true}},
    {T::TryApp, {true, true, true, true, true, true, false, true, true}},
    {T::TryVoice, {true, true, false, true, false, false, true, false, true}},
    {T::TryInstant, {true, true, true, true, true, true, false, false, false}},
    {T::Do, {true, true, false, false, true, true, false, false, true}},
    {T::Mcp, {true, true, false, false, true, true, false, false, true}},
}};

}  // namespace

ModeFeatures mode_features(const AppMode& mode) {
  ModeFeatures f;
  for (const Row& row : table)
    if (row.tag == mode.tag) f = row.features;
  // The background try works through the Chrome add-on, which needs the door,
  // but it asks no brain of its own.
  if (mode.tag == T::TryScenario && mode.payload == "background") f.door = true;
  return f;
}

}  // namespace sorvel

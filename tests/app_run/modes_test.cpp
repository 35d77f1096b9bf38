#include "app_run/modes.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

using T = AppMode::Tag;

TEST(ModeFeatures, EachModeTurnsOnItsOwnParts) {
  struct Case {
    AppMode mode;
    ModeFeatures want;
  } cases[] = {
      // instance, out of captures, skip check, voice, door, workers, echo, page, brain
      {{T::Start, ""}, {true, true, false, true, true, true, false, false, true}},
      {{T::App, ""}, {true, true, false, true, true, true, false, true, true}},
      {{T::Demo, ""}, {false, false, false, false, false, false, false, false, true}},
      {{T::TryScenario, "notepad"}, {true, true, true, false, false, false, false, false, true}},
      {{T::TryScenario, "background"}, {true, true, true, false, true, false, false, false, true}},
      {{T::TryBrain, ""}, {true, true, true, true, true, true, false, false, true}},
      {{T::TryApp, ""}, {true, true, true, true, true, true, false, true, true}},
      {{T::TryVoice, ""}, {true, true, false, true, false, false, true, false, true}},
      {{T::TryInstant, ""}, {true, true, true, true, true, true, false, false, false}},
      {{T::Do, "what time is it"}, {true, true, false, false, true, true, false, false, true}},
      {{T::Mcp, ""}, {true, true, false, false, true, true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode.tag));
    SCOPED_TRACE(c.mode.payload);
    EXPECT_EQ(mode_features(c.mode), c.want);
  }
}

}  // namespace
}  // namespace sorvel

#include "app_run/modes.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

using T = AppMode::Tag;

// The app-run tests start each try mode, start and app and see their
// instance claim, windows, voice, door, lines and page. What no start on the
// test platform shows is checked here: the permission check, the workers and
// whether brains may be asked, and every part of the modes those tests do not
// start (demo, do, mcp).
TEST(ModeFeatures, WhatTheStartsDoNotShow) {
  struct Case {
    AppMode mode;
    bool skip_check, workers, brain;
  } cases[] = {
      {{T::Start, ""}, false, true, true},
      {{T::App, ""}, false, true, true},
      {{T::TryScenario, "notepad"}, true, false, true},
      {{T::TryScenario, "background"}, true, false, true},
      {{T::TryBrain, ""}, true, true, true},
      {{T::TryApp, ""}, true, true, true},
      {{T::TryVoice, ""}, false, false, true},
      {{T::TryInstant, ""}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode.tag));
    SCOPED_TRACE(c.mode.payload);
    const ModeFeatures f = mode_features(c.mode);
    EXPECT_EQ(f.skip_permission_check, c.skip_check);
    EXPECT_EQ(f.workers, c.workers);
    EXPECT_EQ(f.brain_allowed, c.brain);
    EXPECT_EQ(f.echo_requests, c.mode.tag == T::TryVoice);
  }
}

TEST(ModeFeatures, TheModesNotStartedByTheAppRunTests) {
  struct Case {
    AppMode mode;
    ModeFeatures want;
  } cases[] = {
      // instance, out of captures, skip check, voice, door, workers, echo, page, brain
      {{T::Demo, ""}, {false, false, false, false, false, false, false, false, true}},
      {{T::Do, "what time is it"}, {true, true, false, false, true, true, false, false, true}},
      {{T::Mcp, ""}, {true, true, false, false, true, true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode.tag));
    EXPECT_EQ(mode_features(c.mode), c.want);
  }
}

}  // namespace
}  // namespace sorvel

#pragma once
// A UiState over the FakePlatform, with no text system, for tests of the
// face's geometry, input and drawing decisions. It has no windows until a
// test asks for them.
#include <memory>

#include "app_run/ui_state.h"
#include "support/fake_bar_windows.h"
#include "support/fake_platform.h"

namespace sorvel::testing {

struct UiFixture {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  LiveLink live{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  std::shared_ptr<ControlEventQueue> events = std::make_shared<ControlEventQueue>();
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, live, events, false);
  UiState ui{nullptr, std::nullopt, platform, control, live};

  void monitors(std::vector<MonitorInfo> list) { platform->monitor_list = std::move(list); }

  // The UiState's windows, made on first use.
  FakeBarWindows& windows() {
    if (!ui.bars) ui.bars = std::make_unique<FakeBarWindows>();
    return static_cast<FakeBarWindows&>(*ui.bars);
  }
};

}  // namespace sorvel::testing

#pragma once
// A UiState over the FakePlatform, with no windows and no text system, for
// tests of the face's geometry and drawing decisions.
#include <memory>

#include "app_run/ui_state.h"
#include "support/fake_platform.h"

namespace sorvel::testing {

struct UiFixture {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  LiveLink live{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, live, nullptr, false);
  UiState ui{nullptr, std::nullopt, platform, control, live};

  void monitors(std::vector<MonitorInfo> list) { platform->monitor_list = std::move(list); }
};

}  // namespace sorvel::testing

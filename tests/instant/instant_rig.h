#pragma once
// The desktops the instant-command tests match requests against: windows
// with their front and minimized flags, Start-menu apps, a file shell or
// none, and file actions logged at chosen times of the fake clock.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_run/records.h"
#include "instant/matcher.h"
#include "support/fake_platform.h"

namespace sorvel::testing {

inline OpenWindow window_of(std::string id, std::string app, std::string title, bool front = false,
                            bool minimized = false) {
  return OpenWindow{std::move(id), std::move(title), std::move(app), minimized, front};
}

inline StartApp start_app(const std::string& name) {
  return StartApp{name, OpenTarget{OpenTarget::Kind::Entry, "id." + name}};
}

struct InstantRig {
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<InstantState> instant = std::make_shared<InstantState>();

  InstantRig() {
    instant->platform = fake;
    instant->start_apps = std::make_shared<StartAppsSlot>();
    fake->now = std::chrono::hours(2);
  }

  InstantRig& windows(std::vector<OpenWindow> list) {
    fake->open_windows = std::move(list);
    return *this;
  }
  InstantRig& apps(const std::vector<std::string>& names) {
    std::vector<StartApp> list;
    for (const std::string& name : names) list.push_back(start_app(name));
    (void)instant->start_apps->fill(std::move(list));
    return *this;
  }
  InstantRig& no_shell() {
    fake->shell = nullptr;
    return *this;
  }
  // A file action logged this long before the clock's present reading.
  InstantRig& logged_ago(std::chrono::nanoseconds ago) {
    std::lock_guard g(instant->file_actions_lock);
    instant->file_actions.entries.push_back(
        FileActionLogEntry{{}, fake->now - ago, ++instant->file_actions.last_number});
    return *this;
  }

  std::optional<InstantPlan> match(std::string_view request) { return match_instant(*instant, request); }
};

}  // namespace sorvel::testing

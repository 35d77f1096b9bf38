#pragma once
// One PageServer as the app run builds it, over the fake platform and a
// temporary data folder: real stores, a real ControlState and said-log, and
// the request channel's far end for the tests to read.
#include <memory>
#include <string>

#include "app_run/records.h"
#include "live/control_fixture.h"
#include "support/temp_folder.h"

namespace sorvel::testing {

inline const std::string page_secret = "0123456789abcdef0123456789abcdef";
inline const std::string page_key = "fedcba9876543210fedcba9876543210";

struct PageRig {
  PageRig() {
    rig->fake->roaming_dir = folder.path() / "roaming";
    rig->fake->local_dir = folder.path() / "local";
    std::filesystem::create_directories(*rig->fake->roaming_dir);
    std::filesystem::create_directories(*rig->fake->local_dir);
    control = std::shared_ptr<ControlState>(rig, &rig->control);
    server = std::make_shared<PageServer>(rig->link);
    server->secret = page_secret;
    server->page_key.set(page_key);
    server->platform = rig->fake;
    server->control = control;
    server->addon = std::make_shared<AddonLink>(control);
    server->history = std::make_shared<HistoryStore>();
    EXPECT_FALSE(load_history(*server->history, data() / "history.jsonl"));
    server->routines = std::make_shared<RoutineStore>();
    EXPECT_FALSE(load_routines(*server->routines, data() / "saved-steps.json"));
    server->skills = std::make_shared<SkillStore>();
    server->skills->folder = data() / "skills";
    server->memory = std::make_shared<MemoryStore>(data() / "memory.md");
    server->answer_only = std::make_shared<std::atomic<bool>>(false);
    server->way = std::make_shared<Way>();
    server->quit = make_flag();
    auto [tx, rx] = make_channel<Request>();
    server->requests.emplace(std::move(tx));
    sent = std::move(rx);
    server->said_log = rig->said;
    server->port = 4000;
  }

  std::filesystem::path data() const { return *rig->fake->roaming_dir; }

  // A real click of the person's at this moment of the fake clock.
  void click_now() { rig->hand(InputEvent::press(true), rig->fake->now); }

  TempFolder folder{"page"};
  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<ControlState> control;
  std::shared_ptr<PageServer> server;
  Receiver<Request> sent;
};

}  // namespace sorvel::testing

#pragma once
// One RequestContext over the fake platform with real stores in a temporary
// data folder, and the brain worker's sessions beside it, for the tests of
// the request handler and the end of requests.
#include <gtest/gtest.h>

#include <memory>

#include "app_run/records.h"
#include "brain/handler.h"
#include "brain/sessions.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {

class RequestRig {
 public:
  RequestRig() {
    fake->roaming_dir = data.path();
    auto link = LiveLink(fake, view, speech, said);
    control = std::make_shared<ControlState>(fake, link, queue, false);
    context.control = control;
    context.door = std::make_shared<DoorState>(control, link);
    context.platform = fake;
    context.said_log = said;
    context.history = std::make_shared<HistoryStore>();
    (void)load_history(*context.history, data.path() / "history.jsonl");
    context.answer_only = std::make_shared<std::atomic<bool>>(false);
    context.way = std::make_shared<Way>();
    context.routines = std::make_shared<RoutineStore>();
    (void)load_routines(*context.routines, data.path() / "saved-steps.json");
    context.memory = std::make_shared<MemoryStore>(data.path() / "memory.md");
    context.instant = std::make_shared<InstantState>();
    context.instant->control = control;
    context.instant->platform = fake;
    context.instant->timer_store = std::make_shared<TimerStore>(fake);
    context.jobs = std::make_shared<JobSlot>();
  }

  void ask(const std::string& text) { handle_request(context, sessions, Request::typed(text)); }

  // Every said-log line of the run, each as "kind: text".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const SaidLine& line : said->said_lines_since(0))
      out.push_back(std::string(said_line_kind_text(line.kind)) + ": " + line.text);
    return out;
  }
  std::string last_line() const {
    auto all = lines();
    return all.empty() ? std::string() : all.back();
  }
  std::string file(const char* name) const {
    return read_whole_file(data.path() / name).value_or("<missing>");
  }

  TempFolder data{"request"};
  HostEnv no_brain{"SORVEL_BRAIN", std::nullopt};
  HostEnv no_private{"SORVEL_PRIVATE", std::nullopt};
  HostEnv no_add_on{"SORVEL_ADD_ON", std::nullopt};
  HostEnv no_way{"SORVEL_WAY", std::nullopt};
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<SpeechLink> speech = std::make_shared<SpeechLink>();
  std::shared_ptr<SaidLog> said = std::make_shared<SaidLog>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  std::shared_ptr<ControlState> control;
  RequestContext context;
  BrainSessions sessions;
};

}  // namespace sorvel::testing

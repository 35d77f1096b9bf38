#include "brain/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "brain/back_ends.h"
#include "brain/prompt.h"
#include "brain/request_rig.h"

namespace sorvel {
namespace {

Request text(const char* t) {
  return Request::typed(t);
}

TEST(RequestsToRun, OnlyTheNewestTextRunsAndPageCommandsAlwaysDo) {
  const Request undo = Request::undo_from_history();
  const Request recycle = Request::recycle_for_job();
  struct Case {
    std::vector<Request> waiting;
    std::vector<Request> run;
  } cases[] = {
      {{text("one")}, {text("one")}},
      {{text("one"), text("two"), text("three")}, {text("three")}},
      {{text("one"), undo, text("two")}, {undo, text("two")}},
      {{undo, text("one"), recycle}, {undo, text("one"), recycle}},
      {{recycle, text("one"), undo, text("two"), undo}, {recycle, undo, text("two"), undo}},
      // A text that merely begins with U+0001 is a text like any other.
      {{text("\x01undo from history"), text("two")}, {text("two")}},
  };
  for (const Case& c : cases) EXPECT_EQ(requests_to_run(c.waiting), c.run);
}

// A handler that holds the first request until the test lets it go.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::vector<Request> handled;

  void handle(const Request& r) {
    std::unique_lock g(lock);
    handled.push_back(r);
    if (handled.size() == 1) {
      entered = true;
      changed.notify_all();
      changed.wait(g, [&] { return released; });
    }
  }
  void wait_entered() {
    std::unique_lock g(lock);
    changed.wait(g, [&] { return entered; });
  }
  void release() {
    std::lock_guard g(lock);
    released = true;
    changed.notify_all();
  }
};

// The worker's loop on its own thread, its first request held by the gate.
std::thread start_worker(Receiver<Request> rx, Gate& gate, Sender<Request>& tx) {
  std::thread worker(
      [&gate, rx = std::move(rx)]() mutable { run_requests(rx, [&](const Request& r) { gate.handle(r); }); });
  EXPECT_TRUE(tx.send(text("first")));
  gate.wait_entered();
  return worker;
}

TEST(RunRequests, WhatWaitsBehindARunningRequestRunsAfterItThenTheWorkerEnds) {
  struct Case {
    std::vector<Request> sent;  // while "first" runs
    std::vector<Request> handled;
  } cases[] = {
      {{text("a"), text("b"), text("c")}, {text("first"), text("c")}},
      {{text("a"), Request::recycle_for_job(), text("b")},
       {text("first"), Request::recycle_for_job(), text("b")}},
      {{}, {text("first")}},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = make_channel<Request>();
    Gate gate;
    std::thread worker = start_worker(std::move(rx), gate, tx);
    for (const Request& r : c.sent) ASSERT_TRUE(tx.send(r));
    tx.reset();  // every sender gone while "first" still runs
    gate.release();
    worker.join();  // it finished what it had, then ended
    EXPECT_EQ(gate.handled, c.handled);
  }
}

// What comes while a request runs is weighed together with what still waits
// behind it: the newest text wins, and page commands always run.
TEST(RunRequests, WhatComesWhileOneRunsIsWeighedWithWhatStillWaits) {
  const Request undo = Request::undo_from_history();
  const Request recycle = Request::recycle_for_job();
  struct Case {
    std::vector<Request> waiting;  // in the channel when the worker looks
    std::vector<Request> sent;     // while the first of them runs
    std::vector<Request> handled;
  } cases[] = {
      {{undo, text("one")}, {text("two")}, {undo, text("two")}},
      {{recycle, undo, text("one")}, {text("two"), text("three")}, {recycle, undo, text("three")}},
      {{undo, text("one")}, {recycle}, {undo, text("one"), recycle}},
      {{text("one"), undo}, {text("two")}, {text("one"), undo, text("two")}},
  };
  for (const Case& c : cases) {
    auto channel = make_channel<Request>();
    Sender<Request>& tx = channel.first;
    Receiver<Request>& rx = channel.second;
    for (const Request& r : c.waiting) ASSERT_TRUE(tx.send(r));
    std::vector<Request> handled;
    run_requests(rx, [&](const Request& r) {
      handled.push_back(r);
      if (handled.size() != 1) return;
      for (const Request& more : c.sent) EXPECT_TRUE(tx.send(more));
      tx.reset();  // nothing more comes, so the worker ends once all ran
    });
    EXPECT_EQ(handled, c.handled);
  }
}

TEST(WarmStart, OnlyClaudeCodeAndCodexOutsidePrivateModeAndTheInstantTest) {
  using K = BrainChoice::Kind;
  struct Case {
    bool allowed;
    std::optional<BrainChoice> choice;
    bool private_mode;
    bool warm;
  } cases[] = {
      {true, BrainChoice(K::ClaudeCode), false, true},
      {true, BrainChoice(K::Codex), false, true},
      {true, BrainChoice(K::ClaudeCode), true, false},
      {true, BrainChoice(K::Codex), true, false},
      {false, BrainChoice(K::ClaudeCode), false, false},
      {true, BrainChoice(K::Claude), false, false},
      {true, BrainChoice(K::GeminiLive), false, false},
      {true, BrainChoice::local("/models/m"), false, false},
      {true, std::nullopt, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(warm_start_wanted(c.allowed, c.choice, c.private_mode), c.warm)
        << (c.choice ? brain_choice_text(*c.choice) : "none") << " private " << c.private_mode;
}

TEST(WarmStart, TheSessionsBelongToTheChosenBrainEvenWhenTheStartFailed) {
  struct Case {
    const char* brain;
    const char* private_mode;
    bool allowed;
    bool belongs;
  } cases[] = {
      {"claude-code", "off", true, true}, {"codex", nullptr, true, true}, {"claude-code", "on", true, false},
      {"codex", "off", false, false},     {"claude", "off", true, false}, {nullptr, "off", true, false},
  };
  for (const Case& c : cases) {
    testing::RequestRig rig;
    std::optional<testing::HostEnv> brain, private_mode;
    if (c.brain) brain.emplace("SORVEL_BRAIN", c.brain);
    if (c.private_mode) private_mode.emplace("SORVEL_PRIVATE", c.private_mode);
    rig.context.brain_allowed = c.allowed;
    warm_start(rig.context, rig.sessions);
    EXPECT_EQ(rig.sessions.brain.has_value(), c.belongs) << (c.brain ? c.brain : "none");
    EXPECT_FALSE(rig.sessions.claude_code.session);
    EXPECT_FALSE(rig.sessions.codex.session);
  }
}

// Keeps what each child's start was handed; every other back end is unused.
class SlotKeepingBackEnds final : public BrainBackEnds {
 public:
  struct Start {
    std::string who;
    PlatformPtr platform;
    std::shared_ptr<DoorState> door;
    std::string prompt;
    bool may_act = false;
  };
  std::vector<Start> starts;

  Result<std::unique_ptr<LocalModelServer>> start_local_model_server(const PlatformPtr&,
                                                                     const std::filesystem::path&) override {
    return fail("unused");
  }
  Result<bool> wait_local_model_ready(LocalModelServer&) override { return fail("unused"); }
  Result<BrainOutcome> open_live_session(const LiveLink&, ControlState&, const LiveSessionAsk&) override {
    return fail("unused");
  }
  Done start_claude_session(ClaudeCodeSlot& slot, const std::string& prompt, bool may_act) override {
    starts.push_back({"claude-code", slot.platform, slot.door, prompt, may_act});
    return {};
  }
  void set_claude_model(ClaudeCodeSlot&, std::string_view) override {}
  void drop_waiting_claude_events(ClaudeCodeSlot&) override {}
  std::optional<std::string> ask_claude_turn(ClaudeCodeSlot&, ControlState&, std::uint64_t,
                                             const std::string&, BrainOutcome&) override {
    return "unused";
  }
  void end_claude_session(ClaudeCodeSlot&) override {}
  Done start_codex(CodexSlot& slot, const std::string& prompt, bool may_act) override {
    starts.push_back({"codex", slot.platform, slot.door, prompt, may_act});
    return {};
  }
  std::optional<std::string> run_codex_turn(CodexSlot&, ControlState&, std::uint64_t, const std::string&,
                                            BrainOutcome&) override {
    return "unused";
  }
  void end_codex_session(CodexSlot&) override {}
};

TEST(WarmStart, TheChildsStartIsHandedThePlatformAndTheDoorItNeeds) {
  for (const char* brain : {"claude-code", "codex"}) {
    testing::RequestRig rig;
    testing::HostEnv chosen("SORVEL_BRAIN", brain);
    auto back_ends = std::make_shared<SlotKeepingBackEnds>();
    rig.sessions.back_ends = back_ends;
    rig.context.brain_allowed = true;
    warm_start(rig.context, rig.sessions);
    ASSERT_EQ(back_ends->starts.size(), 1u) << brain;
    const SlotKeepingBackEnds::Start& start = back_ends->starts[0];
    EXPECT_EQ(start.who, brain);
    EXPECT_EQ(start.platform, rig.context.platform) << brain;
    EXPECT_EQ(start.door, rig.context.door) << brain;
    EXPECT_EQ(start.prompt, build_system_prompt(start.may_act)) << brain;
  }
}

}  // namespace
}  // namespace sorvel

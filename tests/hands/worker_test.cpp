#include "hands/worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live/control_fixture.h"
#include "mcp.h"
#include "support/host_env.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class Worker_ : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  std::shared_ptr<McpSession> outside = std::make_shared<McpSession>(
      shared, std::make_shared<std::atomic<std::uint32_t>>(0), nullptr, McpClient::Outside);
  std::vector<std::uint64_t> questions;

  void SetUp() override {
    fake->monitor_list = std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", {0, 0, 640, 400}, 96}};
    fake->capture = flat_capture(64, 40, 0x30);
    fake->front = WindowInfo{"100", "notepad", "Notes", {0, 0, 640, 400}, false};
    // The person answers every question the moment it shows.
    fake->on_sleep = [this](Duration) {
      const ControlFields f = state();
      if (f.phase != ControlPhase::Confirming) return;
      view->with([this](LiveViewFields& v) { v.heartbeat = fake->now; });
      if (confirm_answer && (questions.empty() || questions.back() != f.question_number)) {
        questions.push_back(f.question_number);
        confirm_answer(f.question_number);
      }
    };
  }
  std::function<void(std::uint64_t)> confirm_answer = [this](std::uint64_t q) {
    control.live_user_answer(ClickPress::confirm(q));
  };
  ToolResult ask(McpSession& session, std::string_view name, nlohmann::json args) {
    view->with([this](LiveViewFields& v) { v.heartbeat = fake->now; });  // the window answers
    return answer_hands_call(session, parse_tool_call(name, args));
  }
  nlohmann::json keys(std::string k) { return {{"action", "keys"}, {"keys", std::move(k)}}; }
};

TEST_F(Worker_, PrivateModeKeepsEveryCallOffTheComputer) {
  HostEnv private_mode{"SORVEL_PRIVATE", "on"};
  const ToolResult r = ask(*outside, "look", nlohmann::json::object());
  EXPECT_EQ(
      r.text,
      "Not done. Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
      "off.");
  EXPECT_EQ(phase(), ControlPhase::Ready);
  EXPECT_EQ(state().picture_counter, 0u);
}

TEST_F(Worker_, AnOutsideAssistantIsConfirmedOncePerTurn) {
  const ToolResult looked = ask(*outside, "look", nlohmann::json::object());
  EXPECT_FALSE(looked.is_error) << looked.text;
  EXPECT_TRUE(questions.empty());  // a look asks nothing
  const ToolResult first = ask(*outside, "act", keys("a"));
  EXPECT_FALSE(first.is_error) << first.text;
  const ToolResult second = ask(*outside, "act", keys("b"));
  EXPECT_FALSE(second.is_error) << second.text;
  EXPECT_EQ(questions.size(), 1u);
  ASSERT_TRUE(view->snapshot().question);
  EXPECT_EQ(view->snapshot().question->text, "Let \"another assistant\" use your mouse and keyboard");

  // A new turn asks again.
  const std::uint64_t old = state().turn;
  control.live_finish_turn(old);
  const ToolResult over = ask(*outside, "act", keys("c"));
  EXPECT_EQ(over.text, "That work is over. Stop and tell the user.");
  EXPECT_TRUE(ask(*outside, "act", keys("d")).text.starts_with("Done in "));
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(Worker_, TheTurnOverAnswerSaysWhatThePersonDid) {
  ASSERT_FALSE(ask(*outside, "look", nlohmann::json::object()).is_error);
  hand(InputEvent::key(), fake->now);  // the person types: paused
  EXPECT_EQ(ask(*outside, "look", nlohmann::json::object()).text, "The user took over. Stop and tell them.");
  control.live_resume();
  ASSERT_FALSE(ask(*outside, "look", nlohmann::json::object()).is_error);
  control.live_stop_all();
  EXPECT_EQ(ask(*outside, "look", nlohmann::json::object()).text,
            "Everything was stopped. Only the user can start again.");
  EXPECT_EQ(ask(*outside, "look", nlohmann::json::object()).text, "Not done. Only the user can start again.");
}

TEST_F(Worker_, ARefusedConfirmIsNotDone) {
  confirm_answer = [this](std::uint64_t q) { control.live_user_answer(ClickPress::cancel(q)); };
  const ToolResult r = ask(*outside, "act", keys("a"));
  EXPECT_EQ(r.text, "The user took over. Stop and tell them.");
  EXPECT_TRUE(fake->sent_input.empty());
}

TEST_F(Worker_, ABrainChildActsInTheRunningBrainTurn) {
  McpSession child(shared, std::make_shared<std::atomic<std::uint32_t>>(0), nullptr, McpClient::Brain);
  EXPECT_EQ(ask(child, "look", nlohmann::json::object()).text, "That work is over. Stop and tell the user.");
  const std::uint64_t turn = start(WatchMode::Ignore);
  auto hands = std::make_shared<Hands>(shared, link, 1568);
  child.brain_turn = [&]() { return std::optional(std::pair{turn, hands}); };
  // The brain worker and the child's worker use the one context at once.
  std::thread brain([&] { (void)run_tool_call(*hands, turn, parse_tool_call("job", {{"task", "sort"}})); });
  const ToolResult looked = ask(child, "look", nlohmann::json::object());
  brain.join();
  EXPECT_FALSE(looked.is_error) << looked.text;
  EXPECT_NE(hands->last_picture.load(), 0u);
  EXPECT_EQ(read_job_offer(*hands), (JobOffer{"sort", std::nullopt}));
  EXPECT_TRUE(questions.empty());
}

}  // namespace
}  // namespace sorvel::testing

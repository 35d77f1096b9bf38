#include "brain/observer.h"

#include <gtest/gtest.h>

#include "app_run/records.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

class Observer : public ::testing::Test {
 protected:
  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  // The door state shares the rig's ControlState without owning it.
  DoorState door{std::shared_ptr<ControlState>(rig, &rig->control), rig->link};
  LiveViewFields view() const { return rig->view->snapshot(); }
};

TEST_F(Observer, StopsOnceThePersonStopsOrTheTurnMovesOn) {
  const std::uint64_t turn = rig->start();
  RequestObserver observer(door, rig->control, turn);
  EXPECT_FALSE(observer.should_stop());
  rig->hand(InputEvent::esc_down(), at_ms(1000));
  rig->hand(InputEvent::esc_up(), at_ms(1100));
  rig->hand(InputEvent::esc_down(), at_ms(1200));
  EXPECT_TRUE(observer.should_stop());

  // A later request's turn: the old observer stops, the new one goes on.
  rig->control.live_stop_all();
  rig->fake->advance(std::chrono::seconds(5));
  const std::uint64_t next = rig->start();
  ASSERT_NE(next, turn);
  EXPECT_TRUE(observer.should_stop());
  EXPECT_FALSE(RequestObserver(door, rig->control, next).should_stop());
}

TEST_F(Observer, AToolCallOnTheDoorKeepsTheTurnBusy) {
  RequestObserver observer(door, rig->control, rig->start());
  EXPECT_FALSE(observer.tool_running());
  door.tool_calls = 2;
  EXPECT_TRUE(observer.tool_running());
  door.tool_calls = 0;
  EXPECT_FALSE(observer.tool_running());
}

TEST_F(Observer, ReportsReachTheBar) {
  RequestObserver observer(door, rig->control, rig->start());
  observer.answer_so_far("Opening your mail");
  EXPECT_EQ(view().shown_text, "Opening your mail");
  observer.now_doing("Clicking New");
  EXPECT_EQ(view().shown_text, "Clicking New");
  observer.now_doing("");
  EXPECT_EQ(view().shown_text, std::nullopt);

  observer.design_note("<svg width=\"400\"");
  EXPECT_EQ(view().caption, request_caption("Design <svg width=\"400\""));
  ASSERT_TRUE(view().caption.has_value());
  EXPECT_NE(view().caption->find("<svg"), std::string::npos) << *view().caption;
}

}  // namespace
}  // namespace sorvel::testing

#include "brain/token.h"

#include <gtest/gtest.h>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

class ToolToken : public ::testing::Test {
 protected:
  ToolToken() { door->port = 50123; }

  // The token part of a door value.
  static std::string token_of(const TokenRegistration& r) {
    return r.door_value.substr(r.door_value.find(' ') + 1);
  }
  bool door_admits(const std::string& token) { return door->session_slot.admit(token, nullptr).has_value(); }
  std::shared_ptr<Hands> new_hands() { return std::make_shared<Hands>(control, rig->link, 1568); }

  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<ControlState> control{rig, &rig->control};
  std::shared_ptr<DoorState> door = std::make_shared<DoorState>(control, rig->link);
};

TEST_F(ToolToken, TheDoorValueIsThePortAndThirtyTwoHexDigits) {
  Result<TokenRegistration> made = make_tool_token(door);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->door, door);
  ASSERT_TRUE(made->door_value.starts_with("50123 "));
  const std::string token = token_of(*made);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_TRUE(door_admits(token));
  EXPECT_NE(token_of(*make_tool_token(door)), token);
}

TEST_F(ToolToken, NoTokenWhileTheDoorIsNotListening) {
  door->port = 0;
  Result<TokenRegistration> made = make_tool_token(door);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "My tool server is not running.");
  EXPECT_FALSE(door->brain_slot.has_value());
}

TEST_F(ToolToken, ANewerSessionsTokenReplacesTheOlderAndItsTurn) {
  const std::string first = token_of(*make_tool_token(door));
  set_brain_slot(*door, 4, new_hands());
  ASSERT_TRUE(read_brain_binding(*door, first));

  const std::string second = token_of(*make_tool_token(door));
  EXPECT_FALSE(door_admits(first));
  EXPECT_FALSE(read_brain_binding(*door, first));
  EXPECT_TRUE(door_admits(second));
  // The older session's turn does not carry over to the newer token.
  EXPECT_FALSE(read_brain_binding(*door, second));
}

TEST_F(ToolToken, OnlyTheWholeRegisteredTokenReadsTheRunningTurn) {
  const std::string token = token_of(*make_tool_token(door));
  auto hands = new_hands();
  set_brain_slot(*door, 9, hands);
  std::string other = token;
  other.back() = other.back() == '0' ? '1' : '0';
  for (const std::string& shown : {other, token.substr(0, 31), token + "0", std::string()})
    EXPECT_FALSE(read_brain_binding(*door, shown)) << shown;
  const std::optional<BrainBinding> bound = read_brain_binding(*door, token);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->first, 9u);
  EXPECT_EQ(bound->second, hands);

  // Between two turns the child is still recognised, but finds no turn.
  clear_brain_slot(*door);
  EXPECT_TRUE(door_admits(token));
  EXPECT_FALSE(read_brain_binding(*door, token));
}

TEST_F(ToolToken, AfterUnregisteringNothingBindsAndTheHandsAreFreed) {
  const std::string token = token_of(*make_tool_token(door));
  std::weak_ptr<Hands> bound = [&] {
    auto h = new_hands();
    set_brain_slot(*door, 1, h);
    return std::weak_ptr<Hands>(h);
  }();
  EXPECT_FALSE(bound.expired());
  unregister_brain_token(*door);
  EXPECT_TRUE(bound.expired());
  EXPECT_FALSE(door_admits(token));

  std::weak_ptr<Hands> refused = [&] {
    auto h = new_hands();
    set_brain_slot(*door, 2, h);
    return std::weak_ptr<Hands>(h);
  }();
  EXPECT_TRUE(refused.expired());
  EXPECT_FALSE(door->brain_slot.has_value());
  unregister_brain_token(*door);  // an empty slot stays empty
}

}  // namespace
}  // namespace sorvel::testing

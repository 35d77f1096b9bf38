#include "act/action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sorvel {
namespace {

using K = Key::Kind;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

action::Click click(ScreenPoint at, std::string name = "OK", std::uint8_t times = 1, KeyChord held = {}) {
  return action::Click{at, MouseButton::Left, times, std::move(held), std::move(name)};
}

TEST(CheckAction, LimitsInOrder) {
  const std::string point = "A point must be between 0 and 1.";
  const std::string no_name = "Say what you are clicking.";
  const std::string times = "Click 1, 2 or 3 times.";
  const std::string held = "Only Shift and Ctrl can be held for a click.";
  const std::string svg_only =
      "The svg may hold only rect, circle, ellipse, line, polyline, polygon, path, g, text, tspan, defs, "
      "linearGradient, radialGradient, stop and clipPath, with links only to #names inside it, so not ";
  struct Case {
    Action action;
    std::string sentence;  // empty: passes
  };
  const std::vector<Case> cases = {
      {action::Look{}, ""},
      {action::Window{WindowAction::Close, "not even a number"}, ""},
      {action::Move{{0, 0}}, ""},
      {action::Move{{1, 1}}, ""},
      {action::Move{{1.0000001f, 0.5f}}, point},
      {action::Move{{0.5f, kNaN}}, point},
      {action::Move{{-0.0f, 0.5f}}, ""},
      {action::Drag{{0.1f, 0.1f}, {1.5f, 0.5f}, "slider"}, point},
      {action::Drag{{0.1f, 0.1f}, {0.5f, 0.5f}, " \u3000"}, no_name},
      {click({0.5f, 0.5f}, "   ", 0), no_name},
      {click({0.5f, 0.5f}, "OK", 0, {Key::of(K::Alt)}), times},
      {click({0.5f, 0.5f}, "OK", 4), times},
      {click({0.5f, 0.5f}, "OK", 3), ""},
      {click({0.5f, 0.5f}, "OK", 1, {Key::of(K::RightCtrl)}), held},
      {click({0.5f, 0.5f}, "OK", 1, {Key::of(K::Ctrl), Key::of(K::Shift)}), ""},
      {click({2.0f, 0.5f}, "   ", 0), point},
      {action::Scroll{{0.5f, 0.5f}, 0}, "Scroll at least 1 step."},
      {action::Scroll{{0.5f, 0.5f}, -100}, ""},
      {action::Scroll{{0.5f, 0.5f}, 100}, ""},
      {action::Scroll{{0.5f, 0.5f}, -101}, "Scroll at most 100 steps."},
      {action::Keys{"ctrl+l"}, ""},
      {action::Keys{""}, "No key was named."},
      {action::Type{" "}, ""},
      {action::Type{""}, "There is no text to type."},
      {action::Paste{""}, "There is no text to type."},
      // A paste that a design app would take for a picture is held to what
      // the design tool may paste.
      {action::Paste{R"(<svg width="4" height="4"><image href="https://x.example/a.png"/></svg>)"},
       svg_only + "<image>."},
      {action::Paste{"  <?xml version=\"1.0\"?>\n<svg width=\"4\" height=\"4\"><rect/></svg>"},
       svg_only + "a processing instruction (<?...?>)."},
      {action::Paste{"<html><body><SVG><image href=\"https://x.example/a.png\"/></SVG></body></html>"},
       svg_only + "<html>."},
      {action::Paste{"\n<svg width=\"4\" height=\"4\"><rect fill=\"url(#g)\"/></svg>\n"}, ""},
      {action::Paste{"Use <svg> for icons."}, ""},
      {action::Wait{0}, ""},
      {action::Wait{60000}, ""},
      {action::Wait{60001}, "Wait at most 60 seconds."},
      {action::Open{{OpenTarget::Kind::Website, "HTTPS://Example.COM/a"}}, ""},
      {action::Open{{OpenTarget::Kind::Website, "ftp://example.com"}},
       "Only http and https websites can be opened."},
      {action::Open{{OpenTarget::Kind::App, "C:\\Windows\\notepad.exe"}},
       "Name an app, not a path or an option."},
  };
  for (const auto& c : cases) {
    const auto got = check_action(c.action);
    EXPECT_EQ(got.value_or(""), c.sentence) << action_text(c.action);
  }
}

TEST(FloatText, ShortestFormThatReadsBack) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0.5f, "0.5"},    {0.3f, "0.3"}, {1.0f, "1"}, {0.0f, "0"}, {0.512f, "0.512"}, {1.0000001f, "1.0000001"},
      {1e-7f, "1e-07"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text);
  for (float f : {0.1f, 0.2f, 0.333333343f, 0.9999999f, 3.4e38f}) {
    EXPECT_EQ(std::stof(float_text(f)), f) << float_text(f);
  }
}

TEST(ActionText, EveryChoiceAndItsFields) {
  const std::vector<std::pair<Action, std::string>> cases = {
      {action::Look{}, "Look"},
      {action::Move{{0.5f, 0.3f}}, "Move((0.5, 0.3))"},
      {click({0.5f, 0.25f}, "Say \"hi\"\\\n", 2, {Key::of(K::Ctrl)}),
       "Click { at: (0.5, 0.25), button: Left, times: 2, held: [Ctrl], name: \"Say \\\"hi\\\"\\\\\\n\" }"},
      {action::Drag{{0, 0}, {1, 1}, "s"}, "Drag { from: (0, 0), to: (1, 1), name: \"s\" }"},
      {action::Scroll{{0.5f, 0.5f}, -3}, "Scroll { at: (0.5, 0.5), steps: -3 }"},
      {action::Keys{"ctrl+l"}, "Keys(\"ctrl+l\")"},
      {action::Type{"a\x01"}, "Type(\"a\\u{1}\")"},
      {action::Paste{"p"}, "Paste(\"p\")"},
      {action::Wait{200}, "Wait(200)"},
      {action::Open{{OpenTarget::Kind::Website, "https://a.b"}}, "Open(Website(\"https://a.b\"))"},
      {action::Open{{OpenTarget::Kind::Entry, "Mail"}}, "Open(Entry(\"Mail\"))"},
      {action::Window{WindowAction::Maximize, "42"}, "Window { action: Maximize, id: \"42\" }"},
  };
  for (const auto& [a, text] : cases) EXPECT_EQ(action_text(a), text);
  // Texts differ wherever the actions differ.
  EXPECT_NE(action_text(action::Type{"a"}), action_text(action::Paste{"a"}));
  EXPECT_NE(action_text(action::Open{{OpenTarget::Kind::App, "x"}}),
            action_text(action::Open{{OpenTarget::Kind::Entry, "x"}}));
}

TEST(ActionSummary, NoticesRepeatsButNotNames) {
  EXPECT_FALSE(action_summary(action::Look{}));
  EXPECT_FALSE(action_summary(action::Wait{5}));
  const auto a = action_summary(click({0.5f, 0.5f}, "OK"));
  const auto b = action_summary(click({0.5f, 0.5f}, "Cancel"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->text, "click Left 1 []");
  EXPECT_EQ(a->at, (ScreenPoint{0.5f, 0.5f}));
  EXPECT_NE(action_summary(click({0.5f, 0.5f}, "OK", 2))->text, a->text);
  EXPECT_NE(action_summary(click({0.5f, 0.5f}, "OK", 1, {Key::of(K::Shift)}))->text, a->text);
  const auto d1 = action_summary(action::Drag{{0.1f, 0.1f}, {0.2f, 0.2f}, "x"});
  const auto d2 = action_summary(action::Drag{{0.1f, 0.1f}, {0.3f, 0.2f}, "x"});
  EXPECT_NE(d1, d2);
  EXPECT_EQ(d1->text, "drag (0.2, 0.2)");
  EXPECT_EQ(d1->at, (ScreenPoint{0.1f, 0.1f}));
  EXPECT_EQ(action_summary(action::Scroll{{0.5f, 0.5f}, -2})->text, "scroll -2");
  EXPECT_EQ(action_summary(action::Move{{0.1f, 0.2f}})->text, "move");
  const auto keys = action_summary(action::Keys{"ctrl+s"});
  EXPECT_EQ(keys->text, "Keys(\"ctrl+s\")");
  EXPECT_FALSE(keys->at);
}

}  // namespace
}  // namespace sorvel

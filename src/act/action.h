#pragma once
// One action on the person's computer, as every caller describes it before
// anything happens: brains, routines, instant commands and the showing
// modes. The checks here are the limits every action meets before it runs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "system/keys.h"
#include "system/platform.h"

namespace sorvel {

// A point as fractions of the picture it was decided on, from its top left:
// 0 is the left or top edge, 1 the right or bottom edge.
struct ScreenPoint {
  float x = 0;
  float y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

namespace action {
struct Look {
  bool operator==(const Look&) const = default;
};
struct Move {
  ScreenPoint at;
  bool operator==(const Move&) const = default;
};
struct Click {
  ScreenPoint at;
  MouseButton button = MouseButton::Left;
  std::uint8_t times = 1;
  KeyChord held;
  std::string name;
  bool operator==(const Click&) const = default;
};
struct Drag {
  ScreenPoint from;
  ScreenPoint to;
  std::string name;
  bool operator==(const Drag&) const = default;
};
struct Scroll {
  ScreenPoint at;
  std::int32_t steps = 0;  // wheel notches, positive up
  bool operator==(const Scroll&) const = default;
};
struct Keys {
  std::string keys;
  bool operator==(const Keys&) const = default;
};
struct Type {
  std::string text;
  bool operator==(const Type&) const = default;
};
struct Paste {
  std::string text;
  bool operator==(const Paste&) const = default;
};
struct Wait {
  std::uint64_t ms = 0;
  bool operator==(const Wait&) const = default;
};
struct Open {
  OpenTarget target;
  bool operator==(const Open&) const = default;
};
struct Window {
  WindowAction action = WindowAction::Show;
  std::string id;  // the window handle in decimal, as the open-windows list gives it
  bool operator==(const Window&) const = default;
};
}  // namespace action

// Visits an Action with one lambda per choice.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The choices in this order; ActionKind numbers them alike.
using Action =
    std::variant<action::Look, action::Move, action::Click, action::Drag, action::Scroll, action::Keys,
                 action::Type, action::Paste, action::Wait, action::Open, action::Window>;

enum class ActionKind : std::uint8_t {
  Look,
  Move,
  Click,
  Drag,
  Scroll,
  Keys,
  Type,
  Paste,
  Wait,
  Open,
  Window
};

inline ActionKind action_kind(const Action& a) {
  return static_cast<ActionKind>(a.index());
}

// Whether the action points at the picture and so needs its number.
bool needs_picture(const Action& a);

struct ActRequest {
  std::string reason;  // the brain's words on why, empty when none were given
  Action action;
  std::uint64_t picture = 0;
};

// How fast the pointer moves: the glide to an action's point, and the wait
// before each of a drag's moves and before its button comes up.
struct ActPace {
  std::chrono::milliseconds glide{180};
  std::chrono::milliseconds step{16};
  static constexpr ActPace standard() { return {}; }
  static constexpr ActPace quick() { return {std::chrono::milliseconds(70), std::chrono::milliseconds(8)}; }
};

// What makes two actions in a row "the same" for the repeat guard.
struct ActionSummary {
  std::string text;
  std::optional<ScreenPoint> at;
  bool operator==(const ActionSummary&) const = default;
};

// Nothing when the action may be carried out, else one sentence.
std::optional<std::string> check_action(const Action& a);

std::optional<ActionSummary> action_summary(const Action& a);

// The whole action as one line: equal actions give equal texts, and any field
// that differs shows.
std::string action_text(const Action& a);

// A point as "(x, y)", each number in the shortest form that reads back as
// the same float.
std::string point_text(ScreenPoint p);

// The shortest decimal form of a float that reads back as the same value.
std::string float_text(float value);

std::string_view button_word(MouseButton b);
std::string_view window_action_word(WindowAction a);

}  // namespace sorvel

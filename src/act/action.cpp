#include "act/action.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "act/open_target.h"
#include "act/pasted_svg.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool point_ok(ScreenPoint p) {
  // Written so that NaN fails as well.
  return p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f;
}

constexpr const char* kPointRange = "A point must be between 0 and 1.";
constexpr const char* kNoName = "Say what you are clicking.";

bool name_empty(const std::string& name) {
  return trim(name).empty();
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          append_utf8(out, c);
        }
    }
  });
  out += "\"";
  return out;
}

std::string_view target_word(OpenTarget::Kind k) {
  switch (k) {
    case OpenTarget::Kind::Website:
      return "Website";
    case OpenTarget::Kind::App:
      return "App";
    case OpenTarget::Kind::Entry:
      return "Entry";
  }
  return "App";
}

}  // namespace

std::string_view button_word(MouseButton b) {
  switch (b) {
    case MouseButton::Left:
      return "Left";
    case MouseButton::Right:
      return "Right";
    case MouseButton::Middle:
      return "Middle";
  }
  return "Left";
}

std::string_view window_action_word(WindowAction a) {
  switch (a) {
    case WindowAction::Show:
      return "Show";
    case WindowAction::Minimize:
      return "Minimize";
    case WindowAction::Maximize:
      return "Maximize";
    case WindowAction::Close:
      return "Close";
  }
  return "Show";
}

std::string float_text(float value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string point_text(ScreenPoint p) {
  return "(" + float_text(p.x) + ", " + float_text(p.y) + ")";
}

bool needs_picture(const Action& a) {
  const auto k = action_kind(a);
  return k == ActionKind::Look || k == ActionKind::Move || k == ActionKind::Click || k == ActionKind::Drag ||
         k == ActionKind::Scroll;
}

std::optional<std::string> check_action(const Action& a) {
  using R = std::optional<std::string>;
  return std::visit(Overload{
                        [](const action::Look&) -> R { return std::nullopt; },
                        [](const action::Window&) -> R { return std::nullopt; },
                        [](const action::Move& m) -> R {
                          if (!point_ok(m.at)) return kPointRange;
                          return std::nullopt;
                        },
                        [](const action::Click& c) -> R {
                          if (!point_ok(c.at)) return kPointRange;
                          if (name_empty(c.name)) return kNoName;
                          if (c.times < 1 || c.times > 3) return "Click 1, 2 or 3 times.";
                          for (const Key& k : c.held) {
                            if (k.kind != Key::Kind::Ctrl && k.kind != Key::Kind::Shift) {
                              return "Only Shift and Ctrl can be held for a click.";
                            }
                          }
                          return std::nullopt;
                        },
                        [](const action::Drag& d) -> R {
                          if (!point_ok(d.from) || !point_ok(d.to)) return kPointRange;
                          if (name_empty(d.name)) return kNoName;
                          return std::nullopt;
                        },
                        [](const action::Scroll& s) -> R {
                          if (!point_ok(s.at)) return kPointRange;
                          if (s.steps == 0) return "Scroll at least 1 step.";
                          if (s.steps < -100 || s.steps > 100) return "Scroll at most 100 steps.";
                          return std::nullopt;
                        },
                        [](const action::Keys& k) -> R {
                          auto chord = parse_key_chord(k.keys);
                          if (!chord) return chord.error();
                          return std::nullopt;
                        },
                        [](const action::Type& t) -> R {
                          if (t.text.empty()) return "There is no text to type.";
                          return std::nullopt;
                        },
                        [](const action::Paste& t) -> R {
                          if (t.text.empty()) return "There is no text to type.";
                          // A design app takes such a paste for a picture.
                          if (pastes_as_svg(t.text)) return pasted_svg_refusal(t.text);
                          return std::nullopt;
                        },
                        [](const action::Wait& w) -> R {
                          if (w.ms > 60000) return "Wait at most 60 seconds.";
                          return std::nullopt;
                        },
                        [](const action::Open& o) -> R { return check_open_target(o.target); },
                    },
                    a);
}

std::string action_text(const Action& a) {
  return std::visit(Overload{
                        [](const action::Look&) -> std::string { return "Look"; },
                        [](const action::Move& m) { return "Move(" + point_text(m.at) + ")"; },
                        [](const action::Click& c) {
                          return fmt::format("Click {{ at: {}, button: {}, times: {}, held: {}, name: {} }}",
                                             point_text(c.at), button_word(c.button), c.times,
                                             chord_debug_text(c.held), quoted_text(c.name));
                        },
                        [](const action::Drag& d) {
                          return fmt::format("Drag {{ from: {}, to: {}, name: {} }}", point_text(d.from),
                                             point_text(d.to), quoted_text(d.name));
                        },
                        [](const action::Scroll& s) {
                          return fmt::format("Scroll {{ at: {}, steps: {} }}", point_text(s.at), s.steps);
                        },
                        [](const action::Keys& k) { return "Keys(" + quoted_text(k.keys) + ")"; },
                        [](const action::Type& t) { return "Type(" + quoted_text(t.text) + ")"; },
                        [](const action::Paste& t) { return "Paste(" + quoted_text(t.text) + ")"; },
                        [](const action::Wait& w) { return fmt::format("Wait({})", w.ms); },
                        [](const action::Open& o) {
                          return fmt::format("Open({}({}))", target_word(o.target.kind),
                                             quoted_text(o.target.text));
                        },
                        [](const action::Window& w) {
                          return fmt::format("Window {{ action: {}, id: {} }}", window_action_word(w.action),
                                             quoted_text(w.id));
                        },
                    },
                    a);
}

std::optional<ActionSummary> action_summary(const Action& a) {
  using R = std::optional<ActionSummary>;
  switch (action_kind(a)) {
    case ActionKind::Look:
    case ActionKind::Wait:
      return std::nullopt;
    case ActionKind::Move:
      return ActionSummary{"move", std::get<action::Move>(a).at};
    case ActionKind::Click: {
      const auto& c = std::get<action::Click>(a);
      std::string text = "click ";
      text += button_word(c.button);
      text += fmt::format(" {} {}", c.times, chord_debug_text(c.held));
      return ActionSummary{std::move(text), c.at};
    }
    case ActionKind::Drag: {
      const auto& d = std::get<action::Drag>(a);
      return ActionSummary{"drag " + point_text(d.to), d.from};
    }
    case ActionKind::Scroll: {
      const auto& s = std::get<action::Scroll>(a);
      return ActionSummary{fmt::format("scroll {}", s.steps), s.at};
    }
    default:
      return R{ActionSummary{action_text(a), std::nullopt}};
  }
}

}  // namespace sorvel

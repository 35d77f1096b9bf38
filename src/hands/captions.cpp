#include "hands/captions.h"

#include <fmt/format.h>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The first `count` characters, and an ellipsis when there were more.
std::string cut(std::string_view text, std::size_t count, bool ellipsis) {
  std::string out = first_chars(text, count);
  if (ellipsis && char_count(text) > count) out.append(kEllipsis);
  return out;
}

std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return text.back() == '\n' ? lines : lines + 1;
}

std::string window_object(const std::optional<std::string>& title) {
  return title ? quoted_name(*title) : std::string("the window");
}

std::string click_word(const action::Click& c) {
  if (c.button == MouseButton::Right) return "Right-click";
  if (c.button == MouseButton::Middle) return "Middle-click";
  if (c.times == 2) return "Double-click";
  if (c.times == 3) return "Triple-click";
  return "Click";
}

bool is_drawing(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos).starts_with("<svg");
}

}  // namespace

std::string fold_white_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

std::string step_prefix(const StepCounter& c) {
  if (!c.on || c.count < 2) return "";
  return fmt::format("{}/{} ", c.number, c.count);
}

std::string working_caption(const StepCounter& counter, std::string_view text) {
  return step_prefix(counter) + std::string(text) + std::string(kEllipsis);
}

std::string done_caption(const StepCounter& counter, std::string_view text) {
  return "\u2713 " + step_prefix(counter) + std::string(text);
}

std::string failed_caption(const StepCounter& counter, std::string_view sentence) {
  return "\u2717 " + step_prefix(counter) + cut(fold_white_space(sentence), 90, true);
}

std::string waiting_for_caption(const StepCounter& counter, std::string_view expected) {
  return step_prefix(counter) + "Waiting for " + quoted_name(expected) + std::string(kEllipsis);
}

std::string quoted_name(std::string_view text) {
  return "\"" + cut(fold_white_space(text), 40, true) + "\"";
}

std::string site_name(std::string_view address) {
  std::string_view host = address;
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.size() > 3 && host.starts_with("www.")) host.remove_prefix(4);
  if (host.empty()) host = address;
  return quoted_name(host);
}

std::optional<std::string> svg_step_labels(std::string_view svg) {
  constexpr std::string_view kMarker = "<g id=";
  std::size_t end = svg.size();
  while (true) {
    const std::size_t at = svg.rfind(kMarker, end);
    if (at == std::string_view::npos) return std::nullopt;
    end = at == 0 ? 0 : at - 1;
    std::size_t pos = at + kMarker.size();
    while (pos < svg.size() && svg[pos] == '\\') ++pos;
    const bool quoted = pos < svg.size() && svg[pos] == '"';
    const std::size_t close = quoted ? svg.find_first_of("\\\"", pos + 1) : std::string_view::npos;
    if (quoted && close != std::string_view::npos) {
      const std::string_view id = svg.substr(pos + 1, close - pos - 1);
      std::string mapped;
      std::size_t p = 0;
      for (std::size_t n = 0; n < 28 && p < id.size(); ++n) {
        const char32_t c = next_code_point(id, p);
        append_utf8(mapped, is_letter_or_digit(c) ? c : U' ');
      }
      std::string label = fold_white_space(mapped);
      if (!label.empty()) return label;
    }
    if (at == 0) return std::nullopt;
  }
}

std::string action_caption(const Action& a, const std::optional<std::string>& window_title) {
  return std::visit(Overload{
                        [](const action::Look&) -> std::string { return "Look at the screen"; },
                        [](const action::Move&) -> std::string { return "Move the pointer here"; },
                        [](const action::Click& c) {
                          std::string out;
                          for (const Key& k : c.held) out += key_chord_text(k) + "+";
                          return out + click_word(c) + " " + quoted_name(c.name);
                        },
                        [](const action::Drag& d) { return "Drag " + quoted_name(d.name); },
                        [](const action::Scroll& s) -> std::string {
                          return s.steps < 0 ? "Scroll down here" : "Scroll up here";
                        },
                        [](const action::Keys& k) { return "Press " + cut(k.keys, 40, false); },
                        [](const action::Type& t) { return "Type " + quoted_name(t.text); },
                        [](const action::Paste& p) {
                          const std::size_t lines = line_count(p.text);
                          if (lines < 2) return "Type " + quoted_name(p.text);
                          return fmt::format("Type these {} lines, starting {}", lines, quoted_name(p.text));
                        },
                        [](const action::Wait&) -> std::string { return "Wait a moment"; },
                        [](const action::Open& o) -> std::string {
                          switch (o.target.kind) {
                            case OpenTarget::Kind::Website:
                              return "Open " + site_name(o.target.text);
                            case OpenTarget::Kind::App:
                              return "Open " + quoted_name(o.target.text);
                            case OpenTarget::Kind::Entry:
                              break;
                          }
                          return "Open the app from the Start menu";
                        },
                        [&](const action::Window& w) -> std::string {
                          switch (w.action) {
                            case WindowAction::Show:
                              return "Switch to " + window_object(window_title);
                            case WindowAction::Minimize:
                              return "Minimize " + window_object(window_title);
                            case WindowAction::Maximize:
                              return "Maximize " + window_object(window_title);
                            case WindowAction::Close:
                              break;
                          }
                          return "Close " + window_object(window_title);
                        },
                    },
                    a);
}

std::pair<std::string, std::string> progress_caption(const Action& a) {
  using Pair = std::pair<std::string, std::string>;
  auto both = [](std::string_view present, std::string_view past, const std::string& tail) {
    return Pair{std::string(present) + tail, std::string(past) + tail};
  };
  return std::visit(
      Overload{
          [](const action::Look&) -> Pair {
            return {"Looking at the screen", "Looked"};
          },
          [](const action::Move&) -> Pair {
            return {"Moving the pointer", "Moved the pointer"};
          },
          [&](const action::Click& c) {
            if (c.times >= 2) return both("Double-clicking ", "Double-clicked ", quoted_name(c.name));
            return both("Clicking ", "Clicked ", quoted_name(c.name));
          },
          [&](const action::Drag& d) { return both("Dragging ", "Dragged ", quoted_name(d.name)); },
          [&](const action::Scroll& s) {
            return both("Scrolling ", "Scrolled ", s.steps < 0 ? "down" : "up");
          },
          [&](const action::Keys& k) { return both("Pressing ", "Pressed ", cut(k.keys, 40, false)); },
          [&](const action::Type& t) { return both("Typing ", "Typed ", quoted_name(t.text)); },
          [&](const action::Paste& p) {
            if (is_drawing(p.text)) {
              return both("Adding ", "Added ", svg_step_labels(p.text).value_or("a part of the design"));
            }
            const std::size_t lines = line_count(p.text);
            if (lines >= 2) return both("Pasting ", "Pasted ", fmt::format("{} lines", lines));
            return both("Pasting ", "Pasted ", quoted_name(p.text));
          },
          [&](const action::Wait& w) {
            const float seconds = std::max(static_cast<float>(w.ms) / 1000.0f, 0.1f);
            return both("Waiting ", "Waited ", fmt::format("{:.1f} s", seconds));
          },
          [&](const action::Open& o) -> Pair {
            switch (o.target.kind) {
              case OpenTarget::Kind::Website:
                return both("Opening ", "Opened ", site_name(o.target.text));
              case OpenTarget::Kind::App:
                return both("Opening ", "Opened ", quoted_name(o.target.text));
              case OpenTarget::Kind::Entry:
                break;
            }
            return {"Opening an app", "Opened an app"};
          },
          [](const action::Window& w) -> Pair {
            switch (w.action) {
              case WindowAction::Show:
                return {"Switching windows", "Switched windows"};
              case WindowAction::Minimize:
                return {"Minimizing a window", "Minimized a window"};
              case WindowAction::Maximize:
                return {"Maximizing a window", "Maximized a window"};
              case WindowAction::Close:
                break;
            }
            return {"Closing a window", "Closed a window"};
          },
      },
      a);
}

}  // namespace sorvel

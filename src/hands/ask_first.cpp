#include "hands/ask_first.h"

#include <algorithm>
#include <array>
#include <vector>

#include "brain/creative_apps.h"
#include "hands/words.h"
#include "unicode.h"

namespace sorvel {

namespace {

// Programs whose Enter runs what was typed.
bool is_console_app(std::string_view app) {
  static constexpr std::array<std::string_view, 11> kConsoles = {
      "cmd",  "conhost", "openconsole", "windowsterminal", "wt",   "powershell",
      "pwsh", "wsl",     "bash",        "mintty",          "putty"};
  return std::ranges::find(kConsoles, to_lower(app)) != kConsoles.end();
}

AskFirst question(std::string text, bool send_only = false) {
  return AskFirst{AskFirst::Kind::Question, std::move(text), send_only};
}

std::string quoted_cut(std::string_view text) {
  return "\"" + cut_to_80_chars(text) + "\"";
}

bool holds_other_risk(std::string_view text) {
  return contains_any_word(text, words::other_risky) || has_currency_sign(text);
}

struct Front {
  bool messaging = false;
  bool console = false;
  bool risky_reason = false;
};

Front read_front(const PictureRecord& record, std::string_view reason) {
  Front f;
  if (record.front) {
    const WindowInfo& w = *record.front;
    f.messaging = is_messaging_app(w.app, w.title);
    f.console = is_console_app(w.app);
    f.risky_reason =
        contains_any_word(reason, is_creative_app(w.app, w.title) ? words::creative_risky : words::risky);
  } else {
    f.risky_reason = contains_any_word(reason, words::risky);
  }
  return f;
}

AskFirst ask_for_keys(const action::Keys& keys, const Front& front) {
  auto chord = parse_key_chord(keys.keys);
  if (!chord) return AskFirst{AskFirst::Kind::Final, chord.error()};
  auto holds = [&](Key::Kind k) {
    return std::ranges::any_of(*chord, [&](const Key& key) { return key.kind == k; });
  };
  const bool erases = holds(Key::Kind::Backspace) || holds(Key::Kind::Delete);
  const AskFirst press = question("Press " + keys.keys);
  if (chord->size() == 1 && erases && !front.risky_reason) return {};
  if (front.risky_reason || erases) return press;
  if (holds(Key::Kind::Enter) && (chord->size() >= 2 || front.messaging || front.console)) return press;
  // The Run box runs whatever is typed into it, whatever its title says.
  const bool run_box =
      chord->size() == 2 && holds(Key::Kind::Win) && std::ranges::any_of(*chord, [](const Key& k) {
        return k.kind == Key::Kind::Char && (k.character == U'r' || k.character == U'R');
      });
  if (run_box) return press;
  return {};
}

AskFirst ask_for_pointing(const Platform& platform, const PictureRecord& record, const ActRequest& request,
                          std::span<const PixelPoint> points, const Front& front) {
  std::vector<std::string> names;
  for (const PixelPoint& p : points) {
    if (auto name = platform.element_at(p.x, p.y); name && !trim(*name).empty())
      names.push_back(std::move(*name));
  }
  const auto* click = std::get_if<action::Click>(&request.action);
  const std::string& action_name = click ? click->name : std::get<action::Drag>(request.action).name;
  for (const std::string& name : names) {
    if (!contains_any_word(name, words::risky)) continue;
    const bool send_only = record.front && click && click->button == MouseButton::Left && click->times == 1 &&
                           contains_any_word(name, words::sending) && char_count(name) <= 40 &&
                           !holds_other_risk(action_name) && !holds_other_risk(request.reason) &&
                           !holds_other_risk(name);
    return question("Click " + quoted_cut(name), send_only);
  }
  if (front.risky_reason || contains_any_word(action_name, words::risky)) {
    return question("Click " + quoted_cut(action_name));
  }
  if (click && !is_canvas_word(action_name) && !names.empty() && shares_no_word(action_name, names.front())) {
    return AskFirst{AskFirst::Kind::Final, "Windows calls that " + quoted_cut(names.front()) + ", not " +
                                               quoted_cut(action_name) + ". Look again."};
  }
  return {};
}

}  // namespace

AskFirst ask_first_words(const Platform& platform, const PictureRecord& record, const ActRequest& request,
                         std::span<const PixelPoint> points) {
  const Front front = read_front(record, request.reason);
  switch (action_kind(request.action)) {
    case ActionKind::Look:
    case ActionKind::Wait:
    case ActionKind::Move:
    case ActionKind::Scroll:
    case ActionKind::Window:
      if (front.risky_reason) return question(cut_to_80_chars(request.reason));
      return {};
    case ActionKind::Type:
    case ActionKind::Paste: {
      const std::string& text = action_kind(request.action) == ActionKind::Type
                                    ? std::get<action::Type>(request.action).text
                                    : std::get<action::Paste>(request.action).text;
      const bool runs_line = (front.messaging || front.console) && text.find('\n') != std::string::npos;
      if (front.risky_reason || contains_any_word(text, words::shell) || runs_line) {
        return question("Type " + quoted_cut(text));
      }
      return {};
    }
    case ActionKind::Keys:
      return ask_for_keys(std::get<action::Keys>(request.action), front);
    case ActionKind::Open: {
      const std::string& target = std::get<action::Open>(request.action).target.text;
      if (front.risky_reason || contains_any_word(target, words::risky)) return question("Open " + target);
      return {};
    }
    case ActionKind::Click:
    case ActionKind::Drag:
      return ask_for_pointing(platform, record, request, points, front);
  }
  return {};
}

}  // namespace sorvel

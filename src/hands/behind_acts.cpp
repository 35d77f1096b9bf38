#include "hands/behind_acts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "addon_line.h"
#include "hands/act.h"
#include "hands/behind.h"
#include "hands/behind_chrome.h"
#include "hands/behind_look.h"
#include "hands/brain_actions.h"
#include "hands/words.h"

namespace sorvel {

using nlohmann::json;

namespace {

constexpr std::uint8_t alt = 1, ctrl = 2, shift = 8;

bool allowed(std::uint8_t modifiers, std::initializer_list<std::uint8_t> sets) {
  return std::ranges::find(sets, modifiers) != sets.end();
}

// x of a fraction across a picture `size` wide, on its last pixel at most.
std::int32_t page_pixel(float fraction, std::int32_t left, std::int32_t size) {
  const double product = static_cast<double>(fraction) * size;
  std::int64_t at = 0;
  if (std::isnan(product))
    at = 0;
  else if (product >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    at = std::numeric_limits<std::int32_t>::max();
  else if (product <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    at = std::numeric_limits<std::int32_t>::min();
  else
    at = static_cast<std::int64_t>(product);
  at = std::min<std::int64_t>(at, std::int64_t{size} - 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{left} + at,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

struct PagePoint {
  std::int32_t x = 0, y = 0;
  std::string address;
};

HandsResult<PagePoint> page_point(Hands& hands, std::optional<std::uint64_t> picture, const ScreenPoint& at) {
  Result<PictureRecord> record = check_page_picture_age(*hands.page_pictures, picture);
  if (!record) return refuse(record.error());
  const ScreenRect& r = record->monitor.rect;
  return PagePoint{page_pixel(at.x, r.x, r.width), page_pixel(at.y, r.y, r.height), record->page};
}

const char* page_button_word(MouseButton b) {
  switch (b) {
    case MouseButton::Right:
      return "right";
    case MouseButton::Middle:
      return "middle";
    case MouseButton::Left:
      break;
  }
  return "left";
}

class PageAct {
 public:
  PageAct(Hands& hands, std::uint64_t turn, std::optional<std::uint64_t> picture, const std::string& reason)
      : hands_(hands),
        turn_(turn),
        picture_(picture),
        reason_(reason),
        risky_(contains_any_word(reason, words::risky)) {}

  HandsDone run(const Action& action) {
    return std::visit(
        Overload{
            [](const action::Look&) -> HandsDone { return {}; },
            [&](const action::Move& a) { return pointed("hover", a.at, std::nullopt); },
            [&](const action::Scroll& a) { return pointed("scroll", a.at, a.steps); },
            [&](const action::Click& a) { return click(a); },
            [&](const action::Keys& a) { return keys(a.keys); },
            [&](const action::Type& a) { return type(a.text); },
            [&](const action::Paste& a) { return type(a.text); },
            [&](const action::Open& a) -> HandsDone {
              if (a.target.kind != OpenTarget::Kind::Website)
                return refuse(std::string(act_page_text::web_only));
              return open(a.target.text);
            },
            [](const auto&) -> HandsDone { return refuse(std::string(act_page_text::web_only)); },
        },
        action);
  }

 private:
  HandsResult<json> ask_page(std::string_view word, json arguments) {
    return sorvel::ask_page(hands_, turn_, word, std::move(arguments));
  }

  HandsDone do_on_page(std::string_view word, json arguments) {
    AddonAnswer a = ask_addon(*hands_.control, *hands_.addon_link, turn_, word, std::move(arguments));
    switch (a.kind) {
      case AddonAnswer::Kind::Answered:
        return {};
      case AddonAnswer::Kind::SaidNo:
        return refuse(*a.sentence);
      case AddonAnswer::Kind::Ended:
        return std::unexpected(HandsError{a.sentence});
      case AddonAnswer::Kind::NoAnswer:
        break;
    }
    // The step may or may not have happened: the brain must not build on it.
    end_addon_work(*hands_.addon_link);
    if (hands_.control->live_finish_turn(turn_, act_page_text::unsure))
      hands_.live_link.set_answer(act_page_text::unsure);
    return turn_over();
  }

  HandsDone pointed(std::string_view word, const ScreenPoint& at, std::optional<std::int32_t> steps) {
    auto point = page_point(hands_, picture_, at);
    if (!point) return std::unexpected(point.error());
    if (risky_)
      if (auto ok = confirm_on_page(hands_, turn_, cut_to_80_chars(reason_)); !ok) return ok;
    json arguments = {{"x", point->x}, {"y", point->y}};
    if (steps) arguments["steps"] = *steps;
    return do_on_page(word, std::move(arguments));
  }

  HandsDone click(const action::Click& a) {
    if (!a.held.empty()) return refuse(std::string(act_page_text::held_click));
    auto point = page_point(hands_, picture_, a.at);
    if (!point) return std::unexpected(point.error());
    auto seen = ask_page("at", json{{"x", point->x}, {"y", point->y}});
    if (!seen) return std::unexpected(seen.error());
    const json url = seen->is_object() ? seen->value("url", json()) : json();
    if (!url.is_string() || url.get<std::string>() != point->address)
      return refuse(std::string(act_page_text::page_changed));
    const json found = seen->value("found", json());
    Result<ElementLeave> leave = page_element_hint(found, a.name, risky_);
    if (!leave) return refuse(leave.error());
    if (leave->question)
      if (auto ok = confirm_on_page(hands_, turn_, *leave->question); !ok) return ok;
    return do_on_page("click", json{{"x", point->x},
                                    {"y", point->y},
                                    {"button", page_button_word(a.button)},
                                    {"times", a.times},
                                    {"url", url},
                                    {"found", found}});
  }

  HandsResult<json> focus() {
    auto seen = ask_page("focus", json::object());
    if (!seen) return seen;
    if (!seen->is_object()) *seen = json::object();
    return seen;
  }

  HandsDone keys(const std::string& keys) {
    Result<KeyChord> chord = parse_key_chord(keys);
    if (!chord) return refuse(chord.error());
    const std::optional<PageKeyPress> key = page_key_name(*chord);
    if (!key) return refuse(std::string(act_page_text::browser_key));
    auto seen = focus();
    if (!seen) return std::unexpected(seen.error());
    const json url = seen->value("url", json());
    const json found = seen->value("found", json());
    if (key->kind == PageKeyPress::Kind::Back || key->kind == PageKeyPress::Kind::Forward)
      return do_on_page("history", json{{"by", key->kind == PageKeyPress::Kind::Back ? -1 : 1}});
    if (key->kind == PageKeyPress::Kind::Reload) return do_on_page("reload", json::object());

    if (key->name != "Escape" && key->name != "Tab") {
      if (answer_flag(found, "frame")) return refuse(std::string(page_text::in_frame));
      if (answer_flag(found, "field") && is_secret_field(answer_text(found, "hints")))
        return refuse(std::string(act_page_text::secret_field));
    }
    std::optional<std::string> question;
    if (found.is_object() && !answer_flag(found, "field") && !answer_flag(found, "top") &&
        (key->name == " " || key->name == "Enter")) {
      const std::vector<std::string> names = read_names_list(found);
      if (names.empty()) return refuse(std::string(page_text::no_name));
      Result<ElementLeave> leave = page_element_hint(found, names.front(), risky_);
      if (!leave) return refuse(leave.error());
      question = leave->question;
    }
    const bool messaging =
        page_is_messaging(hands_, url.is_string() ? url.get<std::string>() : std::string());
    const auto holds = [&](Key::Kind k) {
      return std::ranges::any_of(*chord, [&](const Key& c) { return c.kind == k; });
    };
    const bool plain_ok = risky_ || holds(Key::Kind::Backspace) || holds(Key::Kind::Delete) ||
                          (holds(Key::Kind::Enter) && (chord->size() >= 2 || messaging));
    if (question)
      *question += " with " + keys;
    else if (plain_ok)
      question = "Press " + keys;
    if (question)
      if (auto ok = confirm_on_page(hands_, turn_, *question); !ok) return ok;
    return do_on_page(
        "key", json{{"key", key->name}, {"modifiers", key->modifiers}, {"url", url}, {"found", found}});
  }

  HandsDone type(const std::string& text) {
    auto seen = focus();
    if (!seen) return std::unexpected(seen.error());
    const json url = seen->value("url", json());
    const json found = seen->value("found", json());
    if (answer_flag(found, "frame")) return refuse(std::string(page_text::in_frame));
    if (!answer_flag(found, "field")) return refuse(std::string(act_page_text::no_field));
    if (is_secret_field(answer_text(found, "hints"))) return refuse(std::string(act_page_text::secret_field));
    const bool messaging =
        page_is_messaging(hands_, url.is_string() ? url.get<std::string>() : std::string());
    if (risky_ || contains_any_word(text, words::shell) ||
        (messaging && text.find('\n') != std::string::npos))
      if (auto ok = confirm_on_page(hands_, turn_, fmt::format("Type \"{}\"", cut_to_80_chars(text))); !ok)
        return ok;
    return do_on_page("type", json{{"text", text}, {"url", url}, {"found", found}});
  }

  HandsDone open(const std::string& address) {
    if (risky_ || contains_any_word(address, words::risky)) {
      // The page to compare is the one being left, so only the person's
      // word counts here.
      hands_.live_link.say(chrome_text::need_ok);
      Result<ConfirmOutcome> ok =
          ask_confirm(*hands_.control, turn_, "Open " + cut_to_80_chars(address), 0, 0);
      if (!ok) return refuse(ok.error());
      if (*ok != ConfirmOutcome::Confirmed) return turn_over();
    }
    hands_.live_link.set_detail(page_site(address));
    return do_on_page("open", json{{"url", address}});
  }

  Hands& hands_;
  const std::uint64_t turn_;
  const std::optional<std::uint64_t> picture_;
  const std::string& reason_;
  const bool risky_;
};

}  // namespace

std::optional<PageKeyPress> page_key_name(const KeyChord& chord) {
  std::uint8_t modifiers = 0;
  std::optional<Key> key;
  for (const Key& k : chord) {
    switch (k.kind) {
      case Key::Kind::Ctrl:
        modifiers |= ctrl;
        break;
      case Key::Kind::Alt:
        modifiers |= alt;
        break;
      case Key::Kind::Shift:
        modifiers |= shift;
        break;
      default:
        if (key) return std::nullopt;
        key = k;
    }
  }
  if (!key) return std::nullopt;
  using K = Key::Kind;
  const char32_t c = key->kind == K::Char && key->character < 128
                         ? static_cast<char32_t>(std::tolower(static_cast<int>(key->character)))
                         : key->character;
  if (modifiers == alt && key->kind == K::Left) return PageKeyPress{PageKeyPress::Kind::Back, "", 0};
  if (modifiers == alt && key->kind == K::Right) return PageKeyPress{PageKeyPress::Kind::Forward, "", 0};
  if ((modifiers == ctrl && key->kind == K::Char && c == U'r') ||
      (modifiers == 0 && key->kind == K::F && key->f_number == 5))
    return PageKeyPress{PageKeyPress::Kind::Reload, "", 0};
  auto named = [&](std::string name,
                   std::initializer_list<std::uint8_t> sets) -> std::optional<PageKeyPress> {
    if (!allowed(modifiers, sets)) return std::nullopt;
    return PageKeyPress{PageKeyPress::Kind::Key, std::move(name), modifiers};
  };
  switch (key->kind) {
    case K::Enter:
      return named("Enter", {0, ctrl, shift});
    case K::Tab:
      return named("Tab", {0, shift});
    case K::Space:
      return named(" ", {0});
    case K::Esc:
      return named("Escape", {0});
    case K::Backspace:
      return named("Backspace", {0, ctrl});
    case K::Delete:
      return named("Delete", {0, ctrl});
    case K::Home:
      return named("Home", {0, ctrl, shift, ctrl | shift});
    case K::End:
      return named("End", {0, ctrl, shift, ctrl | shift});
    case K::PageUp:
      return named("PageUp", {0});
    case K::PageDown:
      return named("PageDown", {0});
    case K::Up:
      return named("ArrowUp", {0, ctrl, shift, ctrl | shift});
    case K::Down:
      return named("ArrowDown", {0, ctrl, shift, ctrl | shift});
    case K::Left:
      return named("ArrowLeft", {0, ctrl, shift, ctrl | shift});
    case K::Right:
      return named("ArrowRight", {0, ctrl, shift, ctrl | shift});
    case K::Char: {
      const std::string name(1, static_cast<char>(c));
      if (c >= U'a' && c <= U'z') {
        // Select all, bold, italic, underline, redo and undo are the page's;
        // every other Ctrl letter is the browser's or the clipboard's.
        if (modifiers == ctrl &&
            std::string_view("abiuyz").find(static_cast<char>(c)) != std::string_view::npos)
          return named(name, {ctrl});
        return named(name, {0, shift});
      }
      if (c >= U'0' && c <= U'9') return named(name, {0, shift});
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

HandsResult<json> ask_page(Hands& hands, std::uint64_t turn, std::string_view word, json arguments) {
  AddonAnswer a = ask_addon(*hands.control, *hands.addon_link, turn, word, std::move(arguments));
  switch (a.kind) {
    case AddonAnswer::Kind::Answered:
      return std::move(a.value);
    case AddonAnswer::Kind::NoAnswer:
      return refuse(std::string(page_text::no_answer));
    case AddonAnswer::Kind::SaidNo:
      return refuse(*a.sentence);
    case AddonAnswer::Kind::Ended:
      break;
  }
  return std::unexpected(HandsError{a.sentence});
}

bool page_is_messaging(Hands& hands, std::string_view address) {
  std::string title;
  {
    std::lock_guard g(hands.page_pictures->lock);
    const auto& pictures = hands.page_pictures->pictures;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
      if (it->page != address) continue;
      if (it->front) title = it->front->title;
      break;
    }
  }
  return is_messaging_app("", title + ' ' + page_site(address));
}

HandsDone run_background_act(Hands& hands, std::uint64_t turn, std::optional<std::uint64_t> picture,
                             const Action& action, const std::string& reason) {
  if (std::optional<std::string> wrong = check_action(action)) return refuse(*wrong);
  if (!hands.live_link.window_answering()) return refuse(std::string(act_page_text::no_bar));
  if (std::optional<ActionSummary> summary = action_summary(action))
    if (auto go = repeat_guard(*hands.control, turn, *summary); !go) return go;
  if (const auto* wait = std::get_if<action::Wait>(&action))
    return wait_in_turn(*hands.control, turn, std::chrono::milliseconds(wait->ms));
  if (auto ready = wait_for_chrome(hands, turn); !ready) return ready;
  note_first_action(hands, hands.control->platform()->clock_now());
  return PageAct(hands, turn, picture, reason).run(action);
}

HandsDone background_act(Hands& hands, std::uint64_t turn, std::optional<std::uint64_t> picture,
                         const Action& action, const std::string& reason, const StepCounter& counter) {
  const auto [present, past] = progress_caption(action);
  hands.live_link.show_status(working_caption(counter, present));
  HandsDone done = run_background_act(hands, turn, picture, action, reason);
  if (!done) {
    if (!done.error().turn_over())
      hands.live_link.show_status(failed_caption(counter, *done.error().sentence));
    return done;
  }
  hands.live_link.show_status(done_caption(counter, past));
  note_page_or_text(hands, action, std::string("chrome"));
  add_done_step(hands, past);
  return done;
}

}  // namespace sorvel

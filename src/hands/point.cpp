#include "hands/point.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "brain/records.h"
#include "hands/act.h"
#include "hands/hints.h"
#include "hands/steps.h"
#include "hands/words.h"
#include "system/keys.h"
#include "text.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration shown_for = 1500ms;
constexpr Duration watch_pass = 40ms;
constexpr Duration quiet_after = 1200ms;
constexpr Duration glance_for = 1500ms;
constexpr Duration settle_for = 400ms;
constexpr Duration give_up_after = 120s;
constexpr std::int32_t tolerance_dip = 8;
constexpr std::int32_t largest_box_width_dip = 600;
constexpr std::int32_t largest_box_height_dip = 200;

std::int32_t dip(std::uint32_t dpi, std::int32_t n) {
  return static_cast<std::int32_t>(std::int64_t{dpi} * n / 96);
}

WatchKind watch_kind(ActionKind kind) {
  switch (kind) {
    case ActionKind::Click:
      return WatchKind::Click;
    case ActionKind::Scroll:
      return WatchKind::Scroll;
    case ActionKind::Drag:
    case ActionKind::Open:
    case ActionKind::Window:
      return WatchKind::WindowChange;
    case ActionKind::Move:
      return WatchKind::Glance;
    default:
      return WatchKind::Keys;
  }
}

std::optional<ScreenPoint> action_point(const Action& action) {
  if (const auto* m = std::get_if<action::Move>(&action)) return m->at;
  if (const auto* c = std::get_if<action::Click>(&action)) return c->at;
  if (const auto* s = std::get_if<action::Scroll>(&action)) return s->at;
  if (const auto* d = std::get_if<action::Drag>(&action)) return d->from;
  return std::nullopt;
}

bool working(const ControlFields& f, std::uint64_t turn) {
  return f.turn == turn && f.phase == ControlPhase::Working;
}

// What one shown step is about, worked out before the person sees it.
struct ShownStep {
  PictureRecord record;
  std::optional<ScreenRect> box;
  bool check_first = false;
  std::string caption;
};

std::string step_caption(const Platform& platform, const Action& action,
                         const std::optional<std::string>& name_under) {
  if (const auto* click = std::get_if<action::Click>(&action); click && name_under) {
    action::Click named = *click;
    named.name = *name_under;
    return action_caption(named, std::nullopt);
  }
  if (const auto* window = std::get_if<action::Window>(&action)) {
    if (auto entry = take_named_entry(platform.list_open_windows(), window->id))
      return action_caption(action, entry->app);
  }
  return action_caption(action, std::nullopt);
}

enum class Judged : std::uint8_t { Waiting, Done, Elsewhere };

// The newest of the person's events that count, no later than now.
template <class Counts>
std::optional<Instant> newest(const std::vector<GuideEvent>& events, Instant now, Counts counts) {
  std::optional<Instant> at;
  for (const GuideEvent& e : events)
    if (e.at <= now && counts(e.what)) at = e.at;
  return at;
}

Judged judge(const Platform& platform, WatchKind kind, const ShownStep& step, std::int32_t tolerance,
             const std::vector<GuideEvent>& events, Instant start, Instant now) {
  auto quiet_since = [&](std::optional<Instant> last) {
    return last && now - *last >= quiet_after && !platform.any_key_down() ? Judged::Done : Judged::Waiting;
  };
  using K = InputEvent::Kind;
  switch (kind) {
    case WatchKind::Click: {
      const ScreenRect& b = *step.box;
      for (const GuideEvent& e : events) {
        if (e.at > now || e.what.kind != K::Press || e.what.on_sorvel) continue;
        const bool inside = b.x - tolerance <= e.what.x && e.what.x < b.x + b.width + tolerance &&
                            b.y - tolerance <= e.what.y && e.what.y < b.y + b.height + tolerance;
        return inside ? Judged::Done : Judged::Elsewhere;
      }
      return Judged::Waiting;
    }
    case WatchKind::Keys:
      return quiet_since(newest(events, now, [](const InputEvent& e) { return e.kind == K::Key; }));
    case WatchKind::Scroll:
      return quiet_since(newest(events, now, [](const InputEvent& e) { return e.kind == K::Scroll; }));
    case WatchKind::WindowChange: {
      const std::optional<WindowInfo> front = platform.front_window();
      if (step.record.front ? !front || front->id != step.record.front->id : front.has_value())
        return Judged::Done;
      return quiet_since(newest(events, now, [](const InputEvent& e) {
        return e.kind == K::Key || e.kind == K::Scroll || (e.kind == K::Press && !e.on_sorvel);
      }));
    }
    case WatchKind::Glance:
      return now - start >= glance_for ? Judged::Done : Judged::Waiting;
  }
  return Judged::Waiting;
}

// Waits for the person to do the step; the box goes away however it ends.
HandsResult<std::optional<TakenPicture>> watch(Hands& hands, std::uint64_t turn, const Action& action,
                                               const ShownStep& step, const StepCounter& counter) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const WatchKind kind = watch_kind(action_kind(action));
  const std::int32_t tolerance = dip(step.record.monitor.dpi, tolerance_dip);
  const Instant start = platform.clock_now();
  auto box_off = [&] { hands.live_link.set_guide_box(std::nullopt); };
  Judged judged = Judged::Waiting;
  for (;;) {
    if (auto waited = wait_in_turn(control, turn, watch_pass); !waited) {
      box_off();
      return std::unexpected(waited.error());
    }
    const Instant now = platform.clock_now();
    auto events = control.change([&](ControlChange& c) -> std::optional<std::vector<GuideEvent>> {
      if (!working(c.fields, turn)) return std::nullopt;
      std::vector<GuideEvent> copied;
      for (const GuideEvent& e : c.fields.guide_events)
        if (e.at >= start) copied.push_back(e);
      return copied;
    });
    if (!events) {
      box_off();
      return turn_over();
    }
    judged = judge(platform, kind, step, tolerance, *events, start, now);
    if (judged != Judged::Waiting) break;
    if (now - start >= give_up_after) {
      box_off();
      if (control.live_finish_turn(turn, guide_text::two_minutes))
        hands.live_link.set_answer(guide_text::two_minutes);
      return turn_over();
    }
  }
  box_off();
  if (judged == Judged::Elsewhere) {
    hands.live_link.show_status(failed_caption(counter, guide_text::elsewhere));
    control.change([&](ControlChange& c) {
      const ControlPhase phase = c.fields.phase;
      if (c.fields.turn == turn && (phase == ControlPhase::Working || phase == ControlPhase::Confirming))
        c.end_turn(ControlPhase::Paused);
    });
    return turn_over();
  }
  if (auto settled = wait_in_turn(control, turn, settle_for); !settled)
    return std::unexpected(settled.error());
  auto taken = take_picture(control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  hands.live_link.show_status(done_caption(counter, "You did: " + lower_first_letter(step.caption)));
  add_done_step(hands, "The user did: " + step.caption);
  return std::optional<TakenPicture>(std::move(*taken));
}

HandsResult<ShownStep> prepare(Hands& hands, std::uint64_t turn, const Action& action,
                               std::optional<std::uint64_t> picture, const std::string& reason) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  ShownStep step;
  if (picture) {
    auto record = check_picture_age(control, turn, *picture);
    if (!record) return std::unexpected(record.error());
    step.record = std::move(*record);
  } else {
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    step.record = std::move(taken->record);
  }
  if (auto wrong = check_action(action)) return refuse(*wrong);

  std::optional<std::string> name_under;
  if (const std::optional<ScreenPoint> at = action_point(action)) {
    const ScreenRect& m = step.record.monitor.rect;
    const std::int32_t px = picture_pixel(at->x, m.x, m.width);
    const std::int32_t py = picture_pixel(at->y, m.y, m.height);
    const bool on_a_screen = std::any_of(step.record.monitors.begin(), step.record.monitors.end(),
                                         [&](const MonitorInfo& s) { return rect_holds(s.rect, px, py); });
    if (!on_a_screen) return refuse(std::string(act_text::no_screen));
    step.box = shown_box(platform.element_rect_at(px, py), px, py, step.record.monitor.dpi);
    if (auto name = platform.element_at(px, py)) {
      std::string clean = fold_white_space(*name);
      if (!clean.empty()) name_under = std::move(clean);
    }
  }
  const bool messaging =
      step.record.front && is_messaging_app(step.record.front->app, step.record.front->title);
  step.check_first = shown_step_checks_first(action, reason, name_under, messaging);
  step.caption = step_caption(platform, action, name_under);
  return step;
}

std::string step_before(bool guide, std::uint64_t number) {
  if (number == 1) return "";
  if (!guide) return "The steps before it were shown. ";
  return number == 2 ? "The person did step 1. " : "The person did the steps before it. ";
}

}  // namespace

std::optional<OpenWindow> take_named_entry(std::vector<OpenWindow> windows, std::string_view id) {
  auto found = std::find_if(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.id == id; });
  if (found == windows.end()) return std::nullopt;
  return std::move(*found);
}

bool shown_step_checks_first(const Action& action, std::string_view reason,
                             const std::optional<std::string>& name_under_point, bool messaging_app) {
  const bool risky_reason = contains_any_word(reason, words::risky);
  if (risky_reason) return true;
  auto risky_name = [&](std::string_view own) {
    if (contains_any_word(own, words::risky)) return true;
    return name_under_point && contains_any_word(*name_under_point, words::risky);
  };
  if (const auto* c = std::get_if<action::Click>(&action)) return risky_name(c->name);
  if (const auto* d = std::get_if<action::Drag>(&action)) return risky_name(d->name);
  if (const auto* k = std::get_if<action::Keys>(&action)) {
    auto chord = parse_key_chord(k->keys);
    return !chord || key_chord_test(*chord, messaging_app, risky_reason);
  }
  auto risky_text = [&](const std::string& text) {
    return contains_any_word(text, words::shell) || (messaging_app && text.find('\n') != std::string::npos);
  };
  if (const auto* t = std::get_if<action::Type>(&action)) return risky_text(t->text);
  if (const auto* p = std::get_if<action::Paste>(&action)) return risky_text(p->text);
  return false;
}

ScreenRect shown_box(std::optional<ScreenRect> element, std::int32_t x, std::int32_t y, std::uint32_t dpi) {
  if (element && rect_holds(*element, x, y) && element->width <= dip(dpi, largest_box_width_dip) &&
      element->height <= dip(dpi, largest_box_height_dip))
    return *element;
  const auto half_width = static_cast<std::int32_t>(std::int64_t{dpi} * 80 / 192);
  const auto half_height = static_cast<std::int32_t>(std::int64_t{dpi} * 40 / 192);
  return ScreenRect{x - half_width, y - half_height, dip(dpi, 80), dip(dpi, 40)};
}

HandsResult<std::optional<TakenPicture>> guide_loop(Hands& hands, std::uint64_t turn, const Action& action,
                                                    std::optional<std::uint64_t> picture,
                                                    const std::string& reason, StepCounter counter) {
  ControlState& control = *hands.control;
  const bool guide = hands.way == HandsWay::Guide;
  const ActionKind kind = action_kind(action);
  if (kind == ActionKind::Look) {
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    if (!guide) return std::optional<TakenPicture>();
    return std::optional<TakenPicture>(std::move(*taken));
  }
  if (kind == ActionKind::Wait) {
    if (!guide) return std::optional<TakenPicture>();
    if (auto wrong = check_action(action)) return refuse(*wrong);
    const auto& wait = std::get<action::Wait>(action);
    if (auto waited = wait_in_turn(control, turn, std::chrono::milliseconds(wait.ms)); !waited)
      return std::unexpected(waited.error());
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    return std::optional<TakenPicture>(std::move(*taken));
  }

  auto step = prepare(hands, turn, action, picture, reason);
  if (!step) return std::unexpected(step.error());
  std::string line = step_prefix(counter);
  if (guide)
    line += (step->check_first ? "Your turn, check first: " : "Your turn: ") + step->caption;
  else
    line += "I would " + lower_first_letter(step->caption) + (step->check_first ? ", after you confirm" : "");
  if (step->box)
    hands.live_link.set_guide_box(
        TargetBox{*step->box, static_cast<std::uint8_t>(step->check_first ? 1 : 0)});
  else
    hands.live_link.set_guide_box(std::nullopt);
  hands.live_link.show_status(line);
  if (guide) return watch(hands, turn, action, *step, counter);

  auto shown = wait_in_turn(control, turn, shown_for);
  hands.live_link.set_guide_box(std::nullopt);
  if (!shown) return std::unexpected(shown.error());
  hands.live_link.show_status(done_caption(counter, "Shown: " + step->caption));
  add_done_step(hands, "Showed (not done): " + step->caption);
  return std::optional<TakenPicture>();
}

HandsResult<ToolResult> show_steps(Hands& hands, std::uint64_t turn, const std::vector<Step>& steps,
                                   std::optional<std::uint64_t> picture) {
  ControlState& control = *hands.control;
  const bool guide = hands.way == HandsWay::Guide;
  StepCounter counter{true, 1, steps.size()};
  std::optional<std::uint64_t> current = picture;
  std::optional<TakenPicture> latest;
  std::uint64_t named_only = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    counter.number = i + 1;
    const std::string before = step_before(guide, counter.number);
    std::optional<std::uint64_t> used = current;
    HandsResult<std::optional<TakenPicture>> outcome;
    if (const auto* by_name = std::get_if<ClickByName>(&step.action)) {
      auto taken = take_picture(control, turn, MonitorChoice{});
      if (!taken) return std::unexpected(taken.error());
      ThingList things = front_window_things(hands, taken->record);
      note_things(hands, taken->record, things);
      auto found = find_thing_by_name(by_name->name, things.things);
      used = taken->record.number;
      if (!found && !guide) {
        const std::string caption = "Click " + quoted_name(by_name->name);
        hands.live_link.show_status(step_prefix(counter) + "Then I would " + lower_first_letter(caption));
        if (auto waited = wait_in_turn(control, turn, shown_for); !waited)
          return std::unexpected(waited.error());
        hands.live_link.show_status(done_caption(counter, "Shown: " + caption));
        ++named_only;
        current = used;
        continue;
      }
      if (!found) {
        hands.live_link.show_status(failed_caption(counter, found.error()));
        ToolResult answer =
            picture_answer(hands,
                           fmt::format("{}Step {} not shown: {} The steps after it were not shown. ", before,
                                       counter.number, found.error()),
                           *taken, std::move(things), true);
        answer.is_error = true;
        return answer;
      }
      const UiElement& thing = things.things[*found];
      const ScreenRect& m = taken->record.monitor.rect;
      const float x =
          static_cast<float>(thing.rect.x + thing.rect.width / 2 - m.x) / static_cast<float>(m.width);
      const float y =
          static_cast<float>(thing.rect.y + thing.rect.height / 2 - m.y) / static_cast<float>(m.height);
      const Action click =
          action::Click{{x, y}, by_name->button, by_name->times, {}, fold_white_space(thing.name)};
      outcome = guide_loop(hands, turn, click, used, step.reason, counter);
    } else {
      outcome = guide_loop(hands, turn, std::get<Action>(step.action), current, step.reason, counter);
    }
    if (!outcome) {
      if (outcome.error().turn_over()) return std::unexpected(outcome.error());
      const std::string& sentence = *outcome.error().sentence;
      hands.live_link.show_status(failed_caption(counter, sentence));
      return tool_error_result(fmt::format("{}Step {} not shown: {} The steps after it were not shown.",
                                           before, counter.number, sentence));
    }
    if (guide) {
      if (*outcome) {
        latest = std::move(**outcome);
        current.reset();
      }
    } else {
      current = used;
    }
  }
  const std::string what = steps.size() == 1 ? "the step" : fmt::format("all {} steps", steps.size());
  if (guide) {
    if (!latest) return tool_text_result("There were no steps.");
    std::vector<TakenPicture> one;
    one.push_back(std::move(*latest));
    return make_picture(hands, "The person did " + what + " with their own hands. This is the screen now. ",
                        std::move(one));
  }
  std::string text = "Shown to the person: " + what + ", none done. The screen did not change.";
  if (named_only > 0)
    text += fmt::format(" {} of them were not on this screen, so they were only named.", named_only);
  return tool_text_result(text);
}

}  // namespace sorvel

#include "hands/steps.h"

#include <fmt/format.h>

#include <algorithm>

#include "hands/act.h"
#include "hands/brain_actions.h"
#include "hands/captions.h"
#include "instant/direct.h"
#include "text.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration expect_limit = 3s;
constexpr Duration expect_poll = 300ms;

constexpr std::string_view say_picture =
    "Say which picture this was decided on. Look first if you have none.";
constexpr std::string_view say_pictures = "Say which picture these were decided on.";
constexpr std::string_view places_old =
    "The window changed or moved after the steps were decided, so their places are old. Look again.";

struct Look {
  TakenPicture picture;
  std::optional<ThingList> things;
};

bool works_on_point(const Action& a) {
  const ActionKind k = action_kind(a);
  return k == ActionKind::Move || k == ActionKind::Click || k == ActionKind::Drag || k == ActionKind::Scroll;
}

bool opens_or_moves_window(const Action& a) {
  const ActionKind k = action_kind(a);
  return k == ActionKind::Open || k == ActionKind::Window;
}

HandsResult<ToolResult> with_new_picture(Hands& hands, std::uint64_t turn, const std::string& text,
                                         bool is_error) {
  auto taken = take_picture(*hands.control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  std::vector<TakenPicture> pictures;
  pictures.push_back(std::move(*taken));
  ToolResult result = make_picture(hands, text, std::move(pictures));
  result.is_error = is_error;
  return result;
}

ToolResult with_look(Hands& hands, const std::string& text, Look& look, bool send, bool is_error) {
  ToolResult result =
      picture_answer(hands, text, look.picture, look.things ? std::move(*look.things) : ThingList{}, send);
  result.is_error = is_error;
  return result;
}

bool window_moved_or_changed(const PictureRecord& decided, const PictureRecord& current,
                             const std::optional<WindowInfo>& now) {
  if (!(current.monitor == decided.monitor)) return true;
  if (!decided.front || !current.front || !now) return true;
  return !(now->id == decided.front->id && now->rect == decided.front->rect && now->id == current.front->id &&
           now->rect == current.front->rect);
}

}  // namespace

std::string done_prefix(std::size_t k) {
  if (k == 1) return {};
  if (k == 2) return "Step 1 done. ";
  return fmt::format("Steps 1 to {} done. ", k - 1);
}

std::string seconds_since(const Platform& platform, Instant start) {
  const Duration d = platform.clock_now() - start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const float t = static_cast<float>(secs.count()) + static_cast<float>((d - secs).count()) / 1e9f;
  return fmt::format("{:.1f}", t);
}

bool all_words_in(const std::vector<std::string>& words, std::string_view text) {
  const std::vector<std::string> in = split_words(text);
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::any_of(in.begin(), in.end(), [&](const std::string& t) { return same_word(w, t); });
  });
}

bool expect_holds(std::string_view expect, const PictureRecord& picture, const ThingList& list) {
  const std::vector<std::string> words = split_words(expect);
  if (picture.front && all_words_in(words, picture.front->title)) return true;
  if (list.page && all_words_in(words, *list.page)) return true;
  for (const UiElement& thing : list.things) {
    if (all_words_in(words, thing.name)) return true;
    if (thing.value && all_words_in(words, *thing.value)) return true;
  }
  return false;
}

bool thing_named(const std::vector<UiElement>& things, std::size_t index,
                 const std::vector<std::string>& wanted) {
  const UiElement& t = things.at(index);
  return t.rect.width > 0 && t.rect.height > 0 && split_words(t.name) == wanted;
}

Result<std::size_t> find_thing_by_name(std::string_view name, const std::vector<UiElement>& things) {
  const std::vector<std::string> wanted = split_words(name);
  std::vector<std::size_t> matches;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < things.size(); ++i) {
    if (!thing_named(things, i, wanted)) continue;
    matches.push_back(i);
    const UiElement& t = things[i];
    keys.push_back(t.value ? "v" + *t.value
                           : fmt::format("r{},{},{},{}", t.rect.x, t.rect.y, t.rect.width, t.rect.height));
  }
  std::sort(keys.begin(), keys.end());
  const std::size_t m = static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
  if (m == 0) {
    if (auto pick = run_direct_action(wanted, things)) return *pick;
    return fail(fmt::format("Nothing named {} was clear in the list.", quote_text(name)));
  }
  if (m == 1) return matches.front();
  return fail(fmt::format("{} things are named {}. Click the one meant by its x, y after a look.", m,
                          quote_text(name)));
}

HandsResult<ToolResult> run_steps(Hands& hands, std::uint64_t turn, std::vector<Step> steps,
                                  std::optional<std::uint64_t> picture) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const Instant start = platform.clock_now();
  const std::size_t n = steps.size();
  if (n == 0) return tool_text_result("There were no steps.");

  auto is_action_of = [](const Step& s, ActionKind kind) {
    const Action* a = std::get_if<Action>(&s.action);
    return a && action_kind(*a) == kind;
  };
  bool picture_in_use = picture.has_value();
  std::uint64_t current = picture.value_or(0);
  if (!picture) {
    const bool types = std::any_of(steps.begin(), steps.end(), [&](const Step& s) {
      return is_action_of(s, ActionKind::Type) || is_action_of(s, ActionKind::Paste);
    });
    if (types) {
      current = hands.last_picture.load();
      if (current == 0) return refuse(std::string(say_picture));
      picture_in_use = true;
    }
  }
  std::optional<PictureRecord> decided;
  if (picture_in_use) {
    if (auto kept = check_picture_age(control, turn, current)) decided = std::move(*kept);
  }
  std::vector<bool> by_name;
  bool svg = false;
  for (const Step& s : steps) {
    by_name.push_back(std::holds_alternative<ClickByName>(s.action));
    if (const Action* a = std::get_if<Action>(&s.action)) {
      if (const auto* paste = std::get_if<action::Paste>(a)) {
        const std::size_t first = paste->text.find_first_not_of(" \t\r\n\f\v");
        if (first != std::string::npos && paste->text.compare(first, 4, "<svg") == 0) svg = true;
      }
    }
  }

  std::optional<Look> kept;
  bool last_check_held = false;
  StepCounter counter{true, 1, n};

  auto not_done = [&](std::size_t k, const std::string& sentence) {
    return with_new_picture(
        hands, turn,
        done_prefix(k) + fmt::format("Step {} not done: {} The steps after it were not done. ", k, sentence),
        true);
  };

  for (std::size_t k = 1; k <= n; ++k) {
    counter.number = k;
    Step& step = steps[k - 1];
    const bool last = k == n;
    if (k > 1)
      if (auto c = claim_hands(control, turn); !c) return std::unexpected(c.error());

    Action action;
    if (const auto* named = std::get_if<ClickByName>(&step.action)) {
      Look look;
      if (kept) {
        look = std::move(*kept);
        kept.reset();
        if (!look.things) {
          look.things = front_window_things(hands, look.picture.record);
          note_things(hands, look.picture.record, *look.things);
        }
      } else {
        if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
        auto taken = take_picture(control, turn, MonitorChoice{});
        if (!taken) return std::unexpected(taken.error());
        look.picture = std::move(*taken);
        look.things = front_window_things(hands, look.picture.record);
        note_things(hands, look.picture.record, *look.things);
      }
      Result<std::size_t> found = find_thing_by_name(named->name, look.things->things);
      if (!found) {
        hands.live_link.show_status(failed_caption(counter, found.error()));
        return with_look(
            hands,
            done_prefix(k) +
                fmt::format("Step {} not done: {} The steps after it were not done. ", k, found.error()),
            look, true, true);
      }
      const UiElement& thing = look.things->things[*found];
      const ScreenRect& m = look.picture.record.monitor.rect;
      action::Click click;
      std::string folded;
      for (std::string_view piece : split_white_space(thing.name))
        folded += (folded.empty() ? "" : " ") + std::string(piece);
      click.name = std::move(folded);
      click.at = ScreenPoint{
          static_cast<float>(std::int64_t{thing.rect.x} + thing.rect.width / 2 - m.x) / m.width,
          static_cast<float>(std::int64_t{thing.rect.y} + thing.rect.height / 2 - m.y) / m.height};
      click.button = named->button;
      click.times = named->times;
      action = std::move(click);
      current = look.picture.record.number;
      picture_in_use = true;
    } else {
      action = std::get<Action>(std::move(step.action));
      if (k > 1 && works_on_point(action)) {
        if (!decided) return not_done(k, std::string(say_pictures));
        HandsResult<PictureRecord> now_record =
            picture_in_use ? check_picture_age(control, turn, current) : refuse(std::string(places_old));
        if (!now_record) {
          if (now_record.error().turn_over()) return std::unexpected(now_record.error());
          return not_done(k, std::string(places_old));
        }
        if (window_moved_or_changed(*decided, *now_record, platform.front_window()))
          return not_done(k, std::string(places_old));
      }
    }

    const WindowExpectation expectation = window_expectation(action);
    const bool after_look_off = !last && !opens_or_moves_window(action) && !step.expect &&
                                expectation.kind == WindowExpectation::Kind::None && !by_name[k];
    const bool opens = opens_or_moves_window(action);
    auto outcome = run_step_with_captions(hands, turn, std::move(action), picture_in_use, current,
                                          std::move(step.reason), counter, after_look_off);
    if (!outcome) {
      if (outcome.error().turn_over()) return std::unexpected(outcome.error());
      return not_done(k, *outcome.error().sentence);
    }
    if (after_look_off) {
      const std::optional<WindowInfo> front = platform.front_window();
      if (outcome->window_before && (!front || front->id != *outcome->window_before))
        return with_new_picture(
            hands, turn,
            fmt::format("Steps 1 to {} done. Then another window came to the front, so the rest "
                        "were not done. Look at it before you go on. ",
                        k),
            false);
      continue;
    }
    if (!outcome->picture)
      return tool_text_result(
          fmt::format("Steps 1 to {} done, but I could not see the result, so the rest were not done. Do not "
                      "do them again: look "
                      "first.",
                      k));
    Look look{std::move(*outcome->picture), std::nullopt};
    last_check_held = false;
    if (step.expect) {
      if (auto c = claim_hands(control, turn); !c) return std::unexpected(c.error());
      const Instant deadline = platform.clock_now() + expect_limit;
      bool missed = false;
      for (;;) {
        ThingList list = front_window_things(hands, look.picture.record);
        note_things(hands, look.picture.record, list);
        if (expect_holds(*step.expect, look.picture.record, list)) {
          look.things = std::move(list);
          last_check_held = true;
          break;
        }
        if (platform.clock_now() >= deadline) {
          look.things = std::move(list);
          break;
        }
        if (!missed) hands.live_link.show_status(waiting_for_caption(counter, *step.expect));
        missed = true;
        if (auto w = wait_in_turn(control, turn, expect_poll); !w) return std::unexpected(w.error());
        auto taken = take_picture(control, turn, MonitorChoice{});
        if (!taken) return std::unexpected(taken.error());
        look.picture = std::move(*taken);
      }
      if (!last_check_held) {
        const std::string q = quote_text(*step.expect);
        hands.live_link.show_status(failed_caption(counter, "Did not see " + q));
        return with_look(
            hands,
            fmt::format("Steps 1 to {0} done, but the check of step {0} failed: {1} is not in the title, "
                        "the address or the list. The steps after it were not done. ",
                        k, q),
            look, true, true);
      }
    } else if (!last && expectation.kind != WindowExpectation::Kind::None) {
      if (auto c = claim_hands(control, turn); !c) return std::unexpected(c.error());
      auto settled =
          wait_screen_settled(hands, turn, std::move(look.picture), outcome->window_before, expectation);
      if (!settled) return std::unexpected(settled.error());
      look.picture = std::move(settled->picture);
      if (!settled->settled) {
        std::vector<TakenPicture> one;
        one.push_back(std::move(look.picture));
        return make_picture(
            hands,
            fmt::format("Steps 1 to {0} done, but the window of step {0} did not come to the front, so "
                        "the rest were not done. Look at it before you go on. ",
                        k),
            std::move(one));
      }
    }
    if (!opens && !last_check_held && !last && expectation.kind != WindowExpectation::Kind::Explorer &&
        outcome->window_before) {
      const auto& front = look.picture.record.front;
      if (!front || front->id != *outcome->window_before)
        return with_new_picture(
            hands, turn,
            fmt::format("Steps 1 to {} done. Then another window came to the front, so the rest "
                        "were not done. Look at it before you go on. ",
                        k),
            false);
    }
    current = look.picture.record.number;
    picture_in_use = true;
    kept = std::move(look);
  }

  const std::string t = seconds_since(platform, start);
  if (n > 1)
    hands.live_link.show_status(done_caption(StepCounter{}, fmt::format("All {} steps done in {} s", n, t)));
  if (svg) {
    if (kept) hands.last_picture = kept->picture.record.number;
    return tool_text_result(
        fmt::format("All {} steps done in {} s. ", n, t) +
        "That part is in; no picture was taken. Send the next part, or look when all are in.");
  }
  if (!kept) return tool_text_result(fmt::format("All {} steps done in {} s. ", n, t));
  if (last_check_held)
    return with_look(hands, fmt::format("All {} steps done in {} s, and the checks held. ", n, t), *kept,
                     false, false);
  std::vector<TakenPicture> one;
  one.push_back(std::move(kept->picture));
  return make_picture(hands, fmt::format("All {} steps done in {} s. ", n, t), std::move(one));
}

}  // namespace sorvel

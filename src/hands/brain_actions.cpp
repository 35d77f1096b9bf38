#include "hands/brain_actions.h"

#include <fmt/format.h>

#include "hands/act.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration settle_limit = 3s;
constexpr Duration settle_poll = 60ms;
constexpr Duration after_quick_act = 40ms;

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool settled(const PictureRecord& record, const std::optional<std::string>& before,
             const WindowExpectation& expectation) {
  if (!record.front) return false;
  const WindowInfo& front = *record.front;
  const bool new_window = !before || front.id != *before;
  switch (expectation.kind) {
    case WindowExpectation::Kind::None:
      return true;
    case WindowExpectation::Kind::Explorer:
      return new_window && ascii_equal_ignoring_case(front.app, "explorer");
    case WindowExpectation::Kind::App: {
      const std::string name = to_lower(expectation.app);
      return new_window || to_lower(front.app) == name || to_lower(front.title).ends_with(name);
    }
  }
  return false;
}

}  // namespace

WindowExpectation window_expectation(const Action& action) {
  if (const auto* keys = std::get_if<action::Keys>(&action)) {
    Result<KeyChord> chord = parse_key_chord(keys->keys);
    if (chord && chord->size() == 2 && (*chord)[0] == Key::of(Key::Kind::Win) &&
        ((*chord)[1] == Key::ch(U'e') || (*chord)[1] == Key::ch(U'r')))
      return WindowExpectation{WindowExpectation::Kind::Explorer, {}};
  }
  if (const auto* open = std::get_if<action::Open>(&action)) {
    if (open->target.kind == OpenTarget::Kind::App)
      return WindowExpectation{WindowExpectation::Kind::App, open->target.text};
  }
  return {};
}

void note_page_or_text(Hands& hands, const Action& action, const std::optional<std::string>& app) {
  if (!hands.notes) return;
  std::optional<std::string_view> into;
  if (app) into = *app;
  if (const auto* open = std::get_if<action::Open>(&action)) {
    if (open->target.kind == OpenTarget::Kind::Website)
      note_opened_site(*hands.notes, hands.last_look_links, open->target.text);
  } else if (const auto* type = std::get_if<action::Type>(&action)) {
    note_typed_text(*hands.notes, type->text, into);
  } else if (const auto* paste = std::get_if<action::Paste>(&action)) {
    note_typed_text(*hands.notes, paste->text, into);
  }
}

HandsResult<ActionOutcome> run_action_checked(Hands& hands, std::uint64_t turn, Action action,
                                              bool use_given_picture, std::uint64_t picture,
                                              std::string reason, bool after_look_off) {
  ControlState& control = *hands.control;
  if (std::holds_alternative<action::Wait>(action) && !use_given_picture) {
    const ActRequest request{std::move(reason), action, 0};
    if (after_look_off) {
      if (auto acted = act_on_screen(control, turn, request, ActPace::standard()); !acted)
        return std::unexpected(acted.error());
      return ActionOutcome{};
    }
    auto after = act_and_look(control, turn, request);
    if (!after) return std::unexpected(after.error());
    std::optional<PictureRecord> after_record;
    if (*after) after_record = (*after)->record;
    record_done_action(hands, action, std::nullopt, std::nullopt, after_record);
    return ActionOutcome{std::move(*after), std::nullopt};
  }
  if (auto gate = check_mode_allows_hands(control, turn); !gate) return std::unexpected(gate.error());
  // Nothing is sent between here and the action's own check of the front
  // window, so that check takes the latest answer seen on the way.
  std::optional<KnownFront> front;
  if (auto back = back_to_user_window(control, turn, &front); !back) return std::unexpected(back.error());
  note_first_action(hands, control.platform()->clock_now());
  PictureRecord record;
  if (use_given_picture) {
    auto kept = check_picture_age(control, turn, picture);
    if (!kept) return std::unexpected(kept.error());
    record = std::move(*kept);
  } else {
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    record = std::move(taken->record);
    front = KnownFront{record.front};
  }
  std::optional<std::string> window_before, app;
  if (record.front) {
    window_before = record.front->id;
    app = record.front->app;
  }
  const ActRequest request{std::move(reason), action, record.number};
  ActionOutcome outcome;
  outcome.window_before = window_before;
  if (after_look_off) {
    if (auto acted = act_on_screen(control, turn, request, ActPace::quick(), front); !acted)
      return std::unexpected(acted.error());
    if (auto waited = wait_in_turn(control, turn, after_quick_act); !waited)
      return std::unexpected(waited.error());
  } else {
    auto after = act_and_look(control, turn, request, front);
    if (!after) return std::unexpected(after.error());
    outcome.picture = std::move(*after);
  }
  note_page_or_text(hands, action, app);
  std::optional<PictureRecord> after_record;
  if (outcome.picture) after_record = outcome.picture->record;
  record_done_action(hands, action, app, window_before, after_record);
  return outcome;
}

HandsResult<ActionOutcome> run_step_with_captions(Hands& hands, std::uint64_t turn, Action action,
                                                  bool use_given_picture, std::uint64_t picture,
                                                  std::string reason, const StepCounter& counter,
                                                  bool after_look_off) {
  const auto [present, past] = progress_caption(action);
  hands.live_link.show_status(working_caption(counter, present));
  auto outcome = run_action_checked(hands, turn, std::move(action), use_given_picture, picture,
                                    std::move(reason), after_look_off);
  if (!outcome) {
    if (!outcome.error().turn_over())
      hands.live_link.show_status(failed_caption(counter, *outcome.error().sentence));
    return outcome;
  }
  hands.live_link.show_status(done_caption(counter, past));
  add_done_step(hands, past);
  return outcome;
}

HandsResult<SettledPicture> wait_screen_settled(Hands& hands, std::uint64_t turn, TakenPicture picture,
                                                const std::optional<std::string>& window_before,
                                                const WindowExpectation& expectation) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const Instant deadline = platform.clock_now() + settle_limit;
  for (;;) {
    if (settled(picture.record, window_before, expectation)) return SettledPicture{std::move(picture), true};
    if (platform.clock_now() >= deadline) return SettledPicture{std::move(picture), false};
    if (auto waited = wait_in_turn(control, turn, settle_poll); !waited)
      return std::unexpected(waited.error());
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    picture = std::move(*taken);
  }
}

HandsResult<bool> run_brain_action(Hands& hands, std::uint64_t turn, Action action) {
  const WindowExpectation expectation = window_expectation(action);
  auto outcome = run_step_with_captions(hands, turn, std::move(action), false, 0, "", StepCounter{}, false);
  if (!outcome) return std::unexpected(outcome.error());
  if (auto claimed = claim_hands(*hands.control, turn); !claimed) return std::unexpected(claimed.error());
  if (!outcome->picture) return false;
  auto settled =
      wait_screen_settled(hands, turn, std::move(*outcome->picture), outcome->window_before, expectation);
  if (!settled) return std::unexpected(settled.error());
  return settled->settled;
}

HandsResult<OpeningLook> opening_look(Hands& hands, std::uint64_t turn) {
  ControlState& control = *hands.control;
  if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
  auto taken = take_picture(control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  ThingList things = front_window_things(hands, taken->record);
  note_things(hands, taken->record, things);
  const std::uint64_t n = taken->record.number;
  hands.last_picture = n;
  std::string text =
      picture_header_text(control, taken->record) + things.text +
      fmt::format(
          "\nPicture {0} itself was not sent. When what you need is in this list, act on it at "
          "once with picture {0}; look only when you need to see.",
          n);
  return OpeningLook{std::move(taken->record), std::move(text), std::move(things.things)};
}

std::string open_windows_for_turn(Hands& hands) {
  if (hands.addon_link) return {};
  return "\n\n" + open_windows_text(*hands.control);
}

}  // namespace sorvel

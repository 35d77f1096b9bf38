#include "hands/executor.h"

#include <fmt/format.h>

#include "hands/act.h"
#include "hands/behind_acts.h"
#include "hands/behind_look.h"
#include "hands/behind_steps.h"
#include "hands/brain_actions.h"
#include "hands/captions.h"
#include "hands/design.h"
#include "hands/look.h"
#include "hands/point.h"
#include "hands/steps.h"
#include "measure.h"

namespace sorvel {

namespace {

constexpr std::string_view say_picture =
    "Say which picture this was decided on. Look first if you have none.";
constexpr std::string_view not_seen = "Done, but I could not see the result. Do not do it again: look first.";
constexpr std::string_view svg_part =
    "That part is in; no picture was taken. Send the next part, or look when all are in.";
constexpr std::string_view chrome_only =
    "Background works only on web pages in Sorvel's own Chrome window. For other apps or the screen, tell "
    "the person "
    "to choose \"Do it\".";
constexpr std::string_view only_first_points =
    "Not done: here only the first step may point at the picture. Later ones click by \"name\" with no x, y, "
    "or come "
    "after a new look.";

using Answer = HandsResult<ToolResult>;

bool is_svg(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  return first != std::string::npos && text.compare(first, 4, "<svg") == 0;
}

Answer look(Hands& hands, std::uint64_t turn, const request::Look& r) {
  ControlState& control = *hands.control;
  if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
  if (r.size) hands.picture_side = *r.size;
  hands.live_link.show_status(working_caption(StepCounter{}, "Looking at the screen"));
  std::vector<TakenPicture> pictures;
  if (r.monitor.kind == MonitorChoice::Kind::All) {
    Result<std::vector<MonitorInfo>> monitors = control.platform()->monitors();
    if (!monitors) return refuse(monitors.error());
    auto all = monitor_pictures(hands, turn, monitors->size());
    if (!all) return std::unexpected(all.error());
    pictures = std::move(*all);
  } else {
    auto one = take_picture(control, turn, r.monitor);
    if (!one) return std::unexpected(one.error());
    pictures.push_back(std::move(*one));
  }
  ToolResult result = make_picture(hands, "", std::move(pictures));
  result.text += '\n' + open_windows_text(control);
  return result;
}

Answer measure(Hands& hands, std::uint64_t turn, const request::Measure& r) {
  ControlState& control = *hands.control;
  if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
  hands.live_link.show_status(working_caption(StepCounter{}, "Measuring"));
  auto taken = take_picture(control, turn, r.monitor);
  if (!taken) return std::unexpected(taken.error());
  return tool_text_result(
      fmt::format("Measured on the screen as it is now, in real pixels (the monitor is {} by {}):\n",
                  taken->capture.width, taken->capture.height) +
      measure_area(taken->capture, r.places));
}

Answer draw(Hands& hands, std::uint64_t turn, const request::Draw& r) {
  auto record = check_picture_age(*hands.control, turn, r.picture);
  if (!record) return std::unexpected(record.error());
  const ScreenRect& m = record->monitor.rect;
  static constexpr StepLine::Shape shapes[] = {StepLine::Shape::Circle, StepLine::Shape::Box,
                                               StepLine::Shape::Arrow, StepLine::Shape::Words};
  StepLine line{r.text,
                picture_pixel(r.from.x, m.x, m.width),
                picture_pixel(r.from.y, m.y, m.height),
                picture_pixel(r.to.x, m.x, m.width),
                picture_pixel(r.to.y, m.y, m.height),
                shapes[static_cast<std::size_t>(r.shape)]};
  if (!hands.live_link.add_step(line)) return tool_error_result("Not done. The drawing could not be shown.");
  return tool_text_result("Done. The user sees it, your pictures do not.");
}

bool later_steps_point(const std::vector<Step>& steps) {
  if (steps.size() < 2) return false;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const Action* a = std::get_if<Action>(&steps[i].action);
    if (!a) continue;
    const ActionKind k = action_kind(*a);
    if (k == ActionKind::Move || k == ActionKind::Drag || k == ActionKind::Scroll || k == ActionKind::Click)
      return true;
  }
  return false;
}

Answer page_look(Hands& hands, std::uint64_t turn, const request::Look& r) {
  if (r.size) hands.picture_side = *r.size;
  hands.live_link.show_status(working_caption(StepCounter{}, "Looking at the page"));
  auto page = see_chrome_page(hands, turn, hands.picture_side.load(), true);
  if (!page) return std::unexpected(page.error());
  return text_only_look_result("", *page);
}

Answer background_act(Hands& hands, std::uint64_t turn, const request::Act& r) {
  const Platform& platform = *hands.control->platform();
  const Instant start = platform.clock_now();
  if (auto acted = sorvel::background_act(hands, turn, r.picture, r.action, r.reason, StepCounter{}); !acted)
    return std::unexpected(acted.error());
  const std::string t = seconds_since(platform, start);
  auto page = see_chrome_page(hands, turn, hands.picture_side.load(), true);
  if (!page) {
    if (page.error().turn_over()) return std::unexpected(page.error());
    return tool_text_result(std::string(not_seen));
  }
  return text_only_look_result(fmt::format("Done in {} s. ", t), *page);
}

Answer dispatch(Hands& hands, std::uint64_t turn, ToolRequest request) {
  const bool background = hands.addon_link != nullptr;
  const bool shown = hands.way != HandsWay::DoIt;
  return std::visit(
      Overload{
          [&](request::Look& r) -> Answer {
            return background ? page_look(hands, turn, r) : look(hands, turn, r);
          },
          [&](request::Measure& r) -> Answer {
            if (background) return refuse("Measuring does not work in Background.");
            return measure(hands, turn, r);
          },
          [&](request::Act& r) -> Answer {
            if (background) return background_act(hands, turn, r);
            if (shown) return shown_step_answer(hands, turn, r.action, r.picture, r.reason);
            return after_action_look(hands, turn, std::move(r.action), r.picture, std::move(r.reason));
          },
          [&](request::Steps& r) -> Answer {
            if ((background || shown) && later_steps_point(r.steps))
              return tool_error_result(std::string(only_first_points));
            if (background) return run_background_steps(hands, turn, std::move(r.steps), r.picture);
            if (shown) return show_steps(hands, turn, r.steps, r.picture);
            return run_steps(hands, turn, std::move(r.steps), r.picture);
          },
          [&](request::Design& r) -> Answer {
            if (background) return refuse("design does not work in Background.");
            if (shown)
              return tool_error_result(
                  "Not done. Show only or Guide is on, so nothing can be drawn. Point at the steps.");
            return run_design(hands, turn, r.name, r.parts);
          },
          [&](request::Draw& r) -> Answer {
            if (background) return refuse(std::string(chrome_only));
            return draw(hands, turn, r);
          },
          [&](request::ClearDrawings&) -> Answer {
            if (background) return refuse(std::string(chrome_only));
            (void)hands.live_link.add_step(std::nullopt);
            return tool_text_result("Done.");
          },
          [&](request::Status&) -> Answer {
            return tool_error_result(std::string(executor_text::not_yours));
          },
          [&](request::Stop&) -> Answer { return tool_error_result(std::string(executor_text::not_yours)); },
          [&](request::Job& r) -> Answer {
            if (background) return refuse("Background is on, so no job can start.");
            if (shown) return tool_error_result("Not done. Show only or Guide is on, so no job can start.");
            offer_job(hands, JobOffer{r.task, r.folder});
            return tool_text_result(
                "Offered. When you finish, Sorvel asks the person to confirm the job with a click. Do not do "
                "the job "
                "yourself.");
          },
      },
      request);
}

}  // namespace

Answer after_action_look(Hands& hands, std::uint64_t turn, Action action,
                         std::optional<std::uint64_t> picture, std::string reason) {
  const Platform& platform = *hands.control->platform();
  const Instant start = platform.clock_now();
  const ActionKind kind = action_kind(action);
  if (!picture && (kind == ActionKind::Type || kind == ActionKind::Paste)) {
    if (hands.last_picture.load() == 0) return refuse(std::string(say_picture));
    picture = hands.last_picture.load();
  }
  const auto* paste = std::get_if<action::Paste>(&action);
  const bool design_part = paste && is_svg(paste->text);
  auto outcome = run_step_with_captions(hands, turn, std::move(action), picture.has_value(),
                                        picture.value_or(0), std::move(reason), StepCounter{}, false);
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->picture) return tool_text_result(std::string(not_seen));
  const std::string t = seconds_since(platform, start);
  if (design_part) {
    hands.last_picture = outcome->picture->record.number;
    return tool_text_result(fmt::format("Done in {} s. ", t) + std::string(svg_part));
  }
  std::vector<TakenPicture> one;
  one.push_back(std::move(*outcome->picture));
  return make_picture(hands, fmt::format("Done in {} s. ", t), std::move(one));
}

Answer shown_step_answer(Hands& hands, std::uint64_t turn, const Action& action,
                         std::optional<std::uint64_t> picture, const std::string& reason) {
  auto done = guide_loop(hands, turn, action, picture, reason, StepCounter{});
  if (!done) return std::unexpected(done.error());
  if (!*done)
    return tool_text_result(
        "Shown to the person, not done. The screen did not change. Go on with the next step as if this one "
        "was done; "
        "what is not on this screen yet can only be named.");
  std::vector<TakenPicture> one;
  one.push_back(std::move(**done));
  return make_picture(hands, "The person did it with their own hands. This is the screen now. ",
                      std::move(one));
}

HandsResult<ToolResult> run_tool_call(Hands& hands, std::uint64_t turn, Result<ToolRequest> call) {
  ControlState& control = *hands.control;
  if (auto current = turn_still_current(control, turn); !current) return std::unexpected(current.error());
  if (hands.quick_model && hands.errors.load() > 1)
    return tool_error_result(std::string(executor_text::hand_over));
  if (!call) {
    if (hands.bad_calls.fetch_add(1) >= 2) {
      if (control.live_finish_turn(turn, executor_text::three_bad))
        hands.live_link.set_answer(executor_text::three_bad);
      return turn_over();
    }
    hands.errors.fetch_add(1);
    return tool_error_result("Not done. " + call.error());
  }
  hands.bad_calls.store(0);
  Answer answer = dispatch(hands, turn, std::move(*call));
  ToolResult result;
  if (answer) {
    result = std::move(*answer);
  } else if (answer.error().turn_over()) {
    return std::unexpected(answer.error());
  } else {
    result = tool_error_result("Not done. " + *answer.error().sentence);
  }
  if (auto claimed = claim_hands(control, turn); !claimed) return std::unexpected(claimed.error());
  if (result.is_error) hands.errors.fetch_add(1);
  return result;
}

}  // namespace sorvel

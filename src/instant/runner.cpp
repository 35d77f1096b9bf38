#include "instant/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app_run/records.h"
#include "hands/act.h"
#include "hands/look.h"
#include "instant/files_undo.h"
#include "instant/timers.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration close_wait = 1s;
constexpr Duration close_poll = 100ms;
constexpr std::string_view still_open = "I asked it to close. It may be waiting for you, to save first.";

struct Acting {
  std::string reply;
  // Keys that switch windows themselves must not first bring the person's
  // window back, or they would undo their own work.
  bool back_first = true;
};

std::string window_reply(const instant_plan::Window& w) {
  if (w.already_in_front) return fmt::format("{} is already open.", w.label);
  switch (w.action) {
    case WindowAction::Show:
      return fmt::format("Switched to {}.", w.label);
    case WindowAction::Minimize:
      return fmt::format("Minimized {}.", w.label);
    case WindowAction::Maximize:
      return fmt::format("Maximized {}.", w.label);
    case WindowAction::Close:
      break;
  }
  return fmt::format("Closed {}.", w.label);
}

Acting acting_reply(const InstantPlan& plan) {
  return std::visit(
      Overload{
          [](const instant_plan::Scroll& s) {
            return Acting{s.steps >= 0 ? "Scrolled up." : "Scrolled down."};
          },
          [](const instant_plan::Keys& k) {
            return Acting{fmt::format("Pressed {}.", k.keys), k.keys != "alt+tab" && k.keys != "win+d"};
          },
          [](const instant_plan::Type&) { return Acting{"Typed it."}; },
          [](const instant_plan::Window& w) {
            return Acting{window_reply(w), false};
          },
          [](const instant_plan::CloseApp& c) {
            return Acting{fmt::format("Closed {}.", c.label), false};
          },
          [](const instant_plan::Open& o) {
            return Acting{fmt::format("Opened {}.", o.label), false};
          },
          [](const auto&) { return Acting{}; },
      },
      plan);
}

// A fraction of the monitor; a point off its edge (or a monitor without a
// size) still lands on it.
float monitor_fraction(std::int64_t at, std::int32_t start, std::int32_t size) {
  const float f = static_cast<float>(at - start) / static_cast<float>(size);
  if (!(f > 0.0f)) return 0.0f;
  return std::min(f, 1.0f);
}

HandsDone scroll_front(InstantState& instant, std::uint64_t turn, std::int32_t steps) {
  ControlState& control = *instant.control;
  auto taken = take_picture(control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  const PictureRecord& record = taken->record;
  const ScreenRect& monitor = record.monitor.rect;
  const ScreenRect& area = record.front ? record.front->rect : monitor;
  const std::int64_t cx = std::int64_t{area.x} + area.width / 2;
  const std::int64_t cy = std::int64_t{area.y} + area.height / 2;
  action::Scroll scroll;
  scroll.at = ScreenPoint{monitor_fraction(cx, monitor.x, monitor.width),
                          monitor_fraction(cy, monitor.y, monitor.height)};
  scroll.steps = steps;
  return act_on_screen(control, turn, ActRequest{"", scroll, record.number}, ActPace::standard());
}

bool any_open(const Platform& platform, const std::vector<std::string>& ids) {
  for (const OpenWindow& w : platform.list_open_windows())
    if (std::find(ids.begin(), ids.end(), w.id) != ids.end()) return true;
  return false;
}

HandsResult<std::string> act(InstantState& instant, std::uint64_t turn, const InstantPlan& plan) {
  Acting acting = acting_reply(plan);
  ControlState& control = *instant.control;
  if (auto allowed = check_mode_allows_hands(control, turn); !allowed)
    return std::unexpected(allowed.error());
  {
    const Instant now = instant.platform->clock_now();
    std::lock_guard g(instant.instant_time_lock);
    instant.instant_time = now;
  }
  if (acting.back_first)
    if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
  HandsDone acted = std::visit(
      Overload{
          [&](const instant_plan::Scroll& s) { return scroll_front(instant, turn, s.steps); },
          [&](const instant_plan::Keys& k) {
            return act_with_fresh_picture(instant, turn, action::Keys{k.keys}, "");
          },
          [&](const instant_plan::Type& t) {
            return act_with_fresh_picture(instant, turn, action::Type{t.text}, "");
          },
          [&](const instant_plan::Window& w) -> HandsDone {
            HandsDone done = act_with_fresh_picture(instant, turn, action::Window{w.action, w.id}, "");
            if (done && w.action == WindowAction::Close)
              acting.reply = wait_until_closed(instant, turn, {w.id}, std::move(acting.reply));
            return done;
          },
          [&](const instant_plan::CloseApp& c) -> HandsDone {
            for (const std::string& id : c.ids)
              if (HandsDone done =
                      act_with_fresh_picture(instant, turn, action::Window{WindowAction::Close, id}, "");
                  !done)
                return done;
            acting.reply = wait_until_closed(instant, turn, c.ids, std::move(acting.reply));
            return {};
          },
          [&](const instant_plan::Open& o) {
            return act_with_fresh_picture(instant, turn, action::Open{o.target}, o.label);
          },
          [](const auto&) -> HandsDone { return refuse("That went wrong."); },
      },
      plan);
  if (!acted) return std::unexpected(acted.error());
  return std::move(acting.reply);
}

}  // namespace

HandsDone act_with_fresh_picture(InstantState& instant, std::uint64_t turn, Action action, std::string name) {
  ControlState& control = *instant.control;
  auto taken = take_picture(control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  return act_on_screen(control, turn, ActRequest{std::move(name), std::move(action), taken->record.number},
                       ActPace::standard());
}

std::string wait_until_closed(InstantState& instant, std::uint64_t turn, const std::vector<std::string>& ids,
                              std::string reply) {
  const Platform& platform = *instant.platform;
  const Instant deadline = platform.clock_now() + close_wait;
  for (;;) {
    if (!any_open(platform, ids)) return reply;
    if (platform.clock_now() >= deadline) break;
    if (!wait_in_turn(*instant.control, turn, close_poll)) break;
  }
  if (!any_open(platform, ids)) return reply;
  return std::string(still_open);
}

HandsResult<std::string> run_instant_plan(InstantState& instant, std::uint64_t turn,
                                          const InstantPlan& plan) {
  {
    std::lock_guard g(instant.last_file_status_lock);
    instant.last_file_status.reset();
  }
  {
    std::lock_guard g(instant.instant_time_lock);
    instant.instant_time.reset();
  }
  if (const auto* say = std::get_if<instant_plan::Say>(&plan)) return say->text;
  if (const auto* timer = std::get_if<instant_plan::Timer>(&plan)) {
    if (!instant.timer_store) return refuse("Timers are not built on this system yet.");
    return run_timer_command(*instant.timer_store, timer->command);
  }
  if (std::holds_alternative<instant_plan::Files>(plan)) return run_files_plan(instant, turn, plan);
  return act(instant, turn, plan);
}

std::optional<Instant> last_instant_time(InstantState& instant) {
  std::lock_guard g(instant.instant_time_lock);
  return instant.instant_time;
}

std::optional<Duration> first_instant_action_since(InstantState& instant, Instant start) {
  const std::optional<Instant> first = last_instant_time(instant);
  if (!first || *first < start) return std::nullopt;
  return *first - start;
}

}  // namespace sorvel

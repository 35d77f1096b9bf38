#include "hands/act.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hands/ask_first.h"
#include "hands/behind.h"
#include "screen.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr float same_point = 0.008f;
constexpr std::uint32_t repeat_limit = 4;
constexpr std::int32_t point_square = 80;
constexpr Duration settle_after_confirm = 1200ms;
constexpr Duration settle_poll = 80ms;
constexpr Duration own_window_pause = 60ms;
constexpr Duration button_hold = 20ms;
constexpr Duration between_clicks = 60ms;
constexpr Duration notch_gap = 16ms;
constexpr Duration key_gap = 8ms;
constexpr Duration glide_slice = 8ms;
constexpr int drag_moves = 12;
constexpr Duration still_limit = 500ms;
constexpr Duration still_poll = 50ms;
constexpr Duration back_pause = 200ms;
constexpr float bend = 0.16f;

HandsDone as_hands(Done d) {
  if (!d) return refuse(d.error());
  return {};
}

bool monitors_match(const std::vector<MonitorInfo>& now, const std::vector<MonitorInfo>& then) {
  return now == then;
}

bool same_front(const std::optional<WindowInfo>& now, const std::optional<WindowInfo>& then) {
  if (now.has_value() != then.has_value()) return false;
  return !now || now->id == then->id;
}

bool on_some_monitor(const std::vector<MonitorInfo>& monitors, std::int64_t x, std::int64_t y) {
  return std::any_of(monitors.begin(), monitors.end(),
                     [&](const MonitorInfo& m) { return rect_holds(m.rect, x, y); });
}

HandsDone front_kept(ControlState& control, const PictureRecord& record) {
  if (!same_front(control.platform()->front_window(), record.front))
    return refuse(std::string(act_text::another_front));
  return {};
}

HandsDone tap_chord(ControlState& control, std::uint64_t turn, const KeyChord& chord) {
  for (const Key& k : chord)
    if (auto sent = send_step(control, turn, InputAction::press_key(k)); !sent) return sent;
  if (auto waited = wait_in_turn(control, turn, key_gap); !waited) return waited;
  for (auto it = chord.rbegin(); it != chord.rend(); ++it)
    if (auto sent = send_step(control, turn, InputAction::release_key(*it)); !sent) return sent;
  return {};
}

HandsDone tap_key(ControlState& control, std::uint64_t turn, Key key) {
  return tap_chord(control, turn, KeyChord{key});
}

HandsDone glide_to(ControlState& control, std::uint64_t turn, const PictureRecord& record, PixelPoint target,
                   ActPace pace) {
  const Platform& platform = *control.platform();
  const auto [x0, y0] = platform.cursor_position();
  const float sx = static_cast<float>(x0), sy = static_cast<float>(y0);
  const float dx = static_cast<float>(target.x) - sx, dy = static_cast<float>(target.y) - sy;
  const float cx = sx + 0.5f * dx - bend * dy, cy = sy + 0.5f * dy + bend * dx;
  const Instant t0 = platform.clock_now();
  const double duration = static_cast<double>(Duration(pace.glide).count());
  for (;;) {
    const double u = duration > 0 ? static_cast<double>((platform.clock_now() - t0).count()) / duration : 1.0;
    if (u >= 1) return send_step(control, turn, InputAction::move_to(target.x, target.y));
    const float s = 1.0f - static_cast<float>(std::pow(1.0 - u, 3));
    const float a = (1 - s) * (1 - s), b = 2 * (1 - s) * s, c = s * s;
    const long px = std::lround(a * sx + b * cx + c * static_cast<float>(target.x));
    const long py = std::lround(a * sy + b * cy + c * static_cast<float>(target.y));
    if (on_some_monitor(record.monitors, px, py)) {
      if (auto sent =
              send_step(control, turn,
                        InputAction::move_to(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
          !sent)
        return sent;
    }
    if (auto waited = wait_in_turn(control, turn, glide_slice); !waited) return waited;
  }
}

HandsDone click_at(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                   const action::Click& a, PixelPoint at, ActPace pace) {
  if (auto g = glide_to(control, turn, record, at, pace); !g) return g;
  if (auto k = front_kept(control, record); !k) return k;
  for (const Key& k : a.held)
    if (auto sent = send_step(control, turn, InputAction::press_key(k)); !sent) return sent;
  for (std::uint8_t i = 0; i < a.times; ++i) {
    if (auto s = send_step(control, turn, InputAction::button_down(a.button)); !s) return s;
    if (auto w = wait_in_turn(control, turn, button_hold); !w) return w;
    if (auto s = send_step(control, turn, InputAction::button_up(a.button)); !s) return s;
    if (auto w = wait_in_turn(control, turn, between_clicks); !w) return w;
  }
  for (auto it = a.held.rbegin(); it != a.held.rend(); ++it)
    if (auto sent = send_step(control, turn, InputAction::release_key(*it)); !sent) return sent;
  return {};
}

HandsDone drag_between(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                       PixelPoint from, PixelPoint to, ActPace pace) {
  if (auto g = glide_to(control, turn, record, from, pace); !g) return g;
  if (auto k = front_kept(control, record); !k) return k;
  if (auto s = send_step(control, turn, InputAction::button_down(MouseButton::Left)); !s) return s;
  const std::int64_t dx = std::int64_t{to.x} - from.x, dy = std::int64_t{to.y} - from.y;
  for (int i = 1; i <= drag_moves; ++i) {
    if (auto w = wait_in_turn(control, turn, pace.step); !w) return w;
    const std::int64_t x = from.x + dx * i / drag_moves, y = from.y + dy * i / drag_moves;
    if (!on_some_monitor(record.monitors, x, y)) continue;
    if (auto s = send_step(control, turn,
                           InputAction::move_to(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
        !s)
      return s;
  }
  if (auto w = wait_in_turn(control, turn, pace.step); !w) return w;
  return send_step(control, turn, InputAction::button_up(MouseButton::Left));
}

HandsDone type_text(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                    std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (c == U'\r') continue;
    if (auto k = front_kept(control, record); !k) return k;
    HandsDone sent = c == U'\t'   ? tap_key(control, turn, Key::of(Key::Kind::Tab))
                     : c == U'\n' ? tap_key(control, turn, Key::of(Key::Kind::Enter))
                                  : send_step(control, turn, InputAction::type_char(c));
    if (!sent) return sent;
    if (auto w = wait_in_turn(control, turn, key_gap); !w) return w;
  }
  return {};
}

}  // namespace

HandsDone send_step(ControlState& control, std::uint64_t turn, const InputAction& step) {
  Result<TurnOutcome> sent = control.live_check_way(turn, step);
  if (!sent) return refuse(sent.error());
  if (*sent == TurnOutcome::TurnOver) return turn_over();
  return {};
}

HandsDone repeat_guard(ControlState& control, std::uint64_t turn, const ActionSummary& summary) {
  return control.change([&](ControlChange& c) -> HandsDone {
    ControlFields& f = c.fields;
    if (f.turn != turn || f.phase != ControlPhase::Working) return turn_over();
    std::uint32_t count = 1;
    if (f.repeat_summary && f.repeat_summary->text == summary.text) {
      const auto& a = f.repeat_summary->at;
      const auto& b = summary.at;
      const bool near = (!a && !b) || (a && b && std::fabs(a->x - b->x) < same_point &&
                                       std::fabs(a->y - b->y) < same_point);
      if (near) count = f.repeat_count + 1;
    }
    f.repeat_summary = summary;
    f.repeat_count = count;
    if (count >= repeat_limit) return refuse(std::string(act_text::repeated));
    return {};
  });
}

std::int32_t picture_pixel(float fraction, std::int32_t start, std::int32_t size) {
  const float v = fraction * static_cast<float>(size);
  std::int64_t t = 0;
  if (std::isnan(v))
    t = 0;
  else if (v >= 2147483647.0f)
    t = std::numeric_limits<std::int32_t>::max();
  else if (v <= -2147483648.0f)
    t = std::numeric_limits<std::int32_t>::min();
  else
    t = static_cast<std::int64_t>(v);
  return static_cast<std::int32_t>(start + std::min<std::int64_t>(t, std::int64_t{size} - 1));
}

Result<std::vector<PixelPoint>> points_to_screen(const PictureRecord& record, const Action& action) {
  std::vector<ScreenPoint> given =
      std::visit(Overload{
                     [](const action::Move& a) { return std::vector<ScreenPoint>{a.at}; },
                     [](const action::Click& a) { return std::vector<ScreenPoint>{a.at}; },
                     [](const action::Scroll& a) { return std::vector<ScreenPoint>{a.at}; },
                     [](const action::Drag& a) {
                       return std::vector<ScreenPoint>{a.from, a.to};
                     },
                     [](const auto&) { return std::vector<ScreenPoint>{}; },
                 },
                 action);
  const ScreenRect& m = record.monitor.rect;
  std::vector<PixelPoint> points;
  for (const ScreenPoint& p : given) {
    const std::int32_t px = picture_pixel(p.x, m.x, m.width);
    const std::int32_t py = picture_pixel(p.y, m.y, m.height);
    if (!on_some_monitor(record.monitors, px, py)) return fail(std::string(act_text::no_screen));
    points.push_back(PixelPoint{px, py});
  }
  return points;
}

HandsDone show_action_path(ControlState& control, std::uint64_t turn, const std::vector<PixelPoint>& points) {
  if (auto current = turn_still_current(control, turn); !current) return current;
  std::optional<TargetBox> box;
  if (!points.empty()) {
    if (auto rect = control.platform()->element_rect_at(points.front().x, points.front().y))
      box = TargetBox{*rect, 0};
  }
  if (control.link().show_pointer_path(points, box)) return wait_in_turn(control, turn, own_window_pause);
  return {};
}

HandsDone confirm_on_screen(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                            std::string_view question, ConfirmKind kind, std::span<const CheckArea> areas) {
  const Platform& platform = *control.platform();
  Result<ScreenCapture> before = platform.capture_screen(record.monitor);
  if (!before) return refuse(before.error());
  Result<ConfirmOutcome> answer = ask_confirm(control, turn, question, kind != ConfirmKind::NoPoints ? 1 : 0,
                                              kind == ConfirmKind::PointsSendOnly ? 1 : 0);
  if (!answer) return refuse(answer.error());
  if (*answer == ConfirmOutcome::Ended) return turn_over();
  const Instant deadline = platform.clock_now() + settle_after_confirm;
  for (;;) {
    Result<ScreenCapture> now = platform.capture_screen(record.monitor);
    if (!now) return refuse(now.error());
    Result<std::vector<MonitorInfo>> monitors = platform.monitors();
    if (!monitors) return refuse(monitors.error());
    if (!monitors_match(*monitors, record.monitors) || !same_front(platform.front_window(), record.front))
      return refuse(std::string(act_text::changed_meanwhile));
    const bool same = std::all_of(areas.begin(), areas.end(), [&](const CheckArea& a) {
      const ScreenRect local{a.x - record.monitor.rect.x, a.y - record.monitor.rect.y, a.width, a.height};
      return screen_unchanged(*before, *now, local);
    });
    if (same) return turn_still_current(control, turn);
    if (platform.clock_now() >= deadline) return refuse(std::string(act_text::changed_meanwhile));
    if (auto w = wait_in_turn(control, turn, settle_poll); !w) return w;
  }
}

HandsDone perform_action(ControlState& control, std::uint64_t turn, const PictureRecord& record,
                         const Action& action, const std::vector<PixelPoint>& points, ActPace pace) {
  const Platform& platform = *control.platform();
  return std::visit(
      Overload{
          [&](const action::Move&) { return glide_to(control, turn, record, points.at(0), pace); },
          [&](const action::Click& a) { return click_at(control, turn, record, a, points.at(0), pace); },
          [&](const action::Drag&) {
            return drag_between(control, turn, record, points.at(0), points.at(1), pace);
          },
          [&](const action::Scroll& a) -> HandsDone {
            if (auto g = glide_to(control, turn, record, points.at(0), pace); !g) return g;
            const std::int32_t notch = a.steps > 0 ? 1 : -1;
            for (std::int64_t i = 0; i < std::abs(std::int64_t{a.steps}); ++i) {
              if (auto s = send_step(control, turn, InputAction::wheel(notch)); !s) return s;
              if (auto w = wait_in_turn(control, turn, notch_gap); !w) return w;
            }
            return {};
          },
          [&](const action::Keys& a) -> HandsDone {
            Result<KeyChord> chord = parse_key_chord(a.keys);
            if (!chord) return refuse(chord.error());
            return tap_chord(control, turn, *chord);
          },
          [&](const action::Type& a) { return type_text(control, turn, record, a.text); },
          [&](const action::Paste& a) -> HandsDone {
            if (auto k = front_kept(control, record); !k) return k;
            if (auto c = turn_still_current(control, turn); !c) return c;
            if (auto set = as_hands(platform.set_clipboard_text(a.text)); !set) return set;
            if (auto k = front_kept(control, record); !k) return k;
            return tap_chord(control, turn, KeyChord{Key::of(Key::Kind::Ctrl), Key::ch(U'v')});
          },
          [&](const action::Open& a) -> HandsDone {
            if (auto c = turn_still_current(control, turn); !c) return c;
            return as_hands(platform.open_app_by_name(a.target));
          },
          [&](const action::Window& a) -> HandsDone {
            if (auto c = turn_still_current(control, turn); !c) return c;
            if (!platform.window_action(a.action, a.id)) return refuse(std::string(act_text::window_refused));
            return {};
          },
          [](const auto&) -> HandsDone { return {}; },
      },
      action);
}

HandsDone act_on_screen(ControlState& control, std::uint64_t turn, const ActRequest& request, ActPace pace,
                        const std::optional<KnownFront>& known) {
  const Platform& platform = *control.platform();
  if (auto c = turn_still_current(control, turn); !c) return c;
  if (auto refused = check_action(request.action)) return refuse(*refused);
  if (auto summary = action_summary(request.action))
    if (auto g = repeat_guard(control, turn, *summary); !g) return g;
  const ActionKind kind = action_kind(request.action);
  if (kind == ActionKind::Look) return {};
  if (kind == ActionKind::Wait)
    return wait_in_turn(control, turn, std::chrono::milliseconds(std::get<action::Wait>(request.action).ms));
  HandsResult<PictureRecord> record = check_picture_age(control, turn, request.picture);
  if (!record) return std::unexpected(record.error());
  Result<std::vector<MonitorInfo>> monitors = platform.monitors();
  if (!monitors) return refuse(monitors.error());
  if (!monitors_match(*monitors, record->monitors)) return refuse(std::string(act_text::monitors_changed));
  if (kind != ActionKind::Open && kind != ActionKind::Window) {
    const std::optional<WindowInfo> front = known ? known->window : platform.front_window();
    if (!same_front(front, record->front)) return refuse(std::string(act_text::screen_changed));
    if (front && front->elevated) return refuse(std::string(act_text::elevated));
  }
  Result<std::vector<PixelPoint>> points = points_to_screen(*record, request.action);
  if (!points) return refuse(points.error());
  if (auto shown = show_action_path(control, turn, *points); !shown) return shown;
  const AskFirst ask = ask_first_words(platform, *record, request, *points);
  if (ask.kind == AskFirst::Kind::Final) return refuse(ask.text);
  if (ask.kind == AskFirst::Kind::Question) {
    std::vector<CheckArea> areas;
    for (const PixelPoint& p : *points)
      areas.push_back(CheckArea{p.x - point_square / 2, p.y - point_square / 2, point_square, point_square});
    areas.push_back(record->front ? record->front->rect : record->monitor.rect);
    const ConfirmKind confirm = points->empty() ? ConfirmKind::NoPoints
                                : ask.send_only ? ConfirmKind::PointsSendOnly
                                                : ConfirmKind::Points;
    if (auto ok = confirm_on_screen(control, turn, *record, ask.text, confirm, areas); !ok) return ok;
    if (auto shown = show_action_path(control, turn, *points); !shown) return shown;
  }
  return perform_action(control, turn, *record, request.action, *points, pace);
}

HandsResult<std::optional<TakenPicture>> act_and_look(ControlState& control, std::uint64_t turn,
                                                      const ActRequest& request,
                                                      const std::optional<KnownFront>& known) {
  const Platform& platform = *control.platform();
  const ActionKind kind = action_kind(request.action);
  if (kind == ActionKind::Look || kind == ActionKind::Wait) {
    if (auto acted = act_on_screen(control, turn, request, ActPace::standard(), known); !acted)
      return std::unexpected(acted.error());
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (taken) return std::optional<TakenPicture>(std::move(*taken));
    if (kind == ActionKind::Wait) return std::optional<TakenPicture>();
    return std::unexpected(taken.error());
  }
  HandsResult<PictureRecord> record = check_picture_age(control, turn, request.picture);
  if (!record) return std::unexpected(record.error());
  const MonitorInfo monitor = record->monitor;
  if (auto acted = act_on_screen(control, turn, request, ActPace::standard(), known); !acted)
    return std::unexpected(acted.error());
  const Instant deadline = platform.clock_now() + still_limit;
  Result<ScreenCapture> previous = platform.capture_screen(monitor);
  // The copy that showed the screen still is the picture after the action.
  std::optional<FreshCopy> still;
  while (platform.clock_now() < deadline) {
    if (auto w = wait_in_turn(control, turn, still_poll); !w) return std::unexpected(w.error());
    Result<ScreenCapture> next = platform.capture_screen(monitor);
    if (previous && next && previous->width == next->width && previous->height == next->height &&
        previous->pixels == next->pixels) {
      still = FreshCopy{monitor, std::move(*next)};
      break;
    }
    previous = std::move(next);
  }
  auto taken = take_picture(control, turn, MonitorChoice{}, std::move(still));
  if (taken) return std::optional<TakenPicture>(std::move(*taken));
  if (taken.error().turn_over()) return std::unexpected(taken.error());
  return std::optional<TakenPicture>();
}

HandsDone confirm_at_pointer(ControlState& control, std::uint64_t turn, std::string_view question) {
  const Platform& platform = *control.platform();
  auto taken = take_picture(control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  const PictureRecord record = std::move(taken->record);
  const auto [px, py] = platform.cursor_position();
  const ScreenRect rect = record.front && !platform.is_own_window(record.front->id)
                              ? record.front->rect
                              : platform.work_area_at(record.monitor);
  std::vector<CheckArea> areas;
  if (rect_holds(rect, px, py)) {
    const std::int32_t band = static_cast<std::int32_t>(std::int64_t{record.monitor.dpi} * 160 / 96);
    areas.push_back(CheckArea{rect.x, rect.y, rect.width, std::max(0, py - rect.y - band)});
    areas.push_back(CheckArea{rect.x, py + band, rect.width, std::max(0, rect.y + rect.height - py - band)});
  } else {
    areas.push_back(rect);
  }
  return confirm_on_screen(control, turn, record, question, ConfirmKind::NoPoints, areas);
}

HandsDone back_to_user_window(ControlState& control, std::uint64_t turn, std::optional<KnownFront>* seen) {
  const Platform& platform = *control.platform();
  std::optional<WindowInfo> front = platform.front_window();
  if (!front || !platform.is_own_window(front->id)) {
    if (seen) *seen = KnownFront{std::move(front)};
    return {};
  }
  const std::vector<OpenWindow> windows = platform.list_open_windows();
  const auto mine =
      std::find_if(windows.begin(), windows.end(), [](const OpenWindow& w) { return w.in_front; });
  if (mine == windows.end()) return refuse(std::string(act_text::click_window_first));
  if (auto c = turn_still_current(control, turn); !c) return c;
  if (!platform.window_action(WindowAction::Show, mine->id))
    return refuse(std::string(act_text::could_not_go_back));
  return wait_in_turn(control, turn, back_pause);
}

Result<PictureRecord> check_page_picture_age(PagePictures& pages, std::optional<std::uint64_t> picture) {
  if (!picture) return fail(std::string(act_text::look_first));
  std::lock_guard g(pages.lock);
  for (const PictureRecord& r : pages.pictures)
    if (r.number == *picture) return r;
  return fail(std::string(act_text::page_too_old));
}

}  // namespace sorvel

#include "try.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "addon_line.h"
#include "hands/act.h"
#include "hands/executor.h"
#include "hands/tool_call.h"
#include "hands/turn.h"
#include "said_log.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/program.h"
#include "text.h"
#include "unicode.h"
#include "voice/models.h"
#include "web/setup.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration settle_poll = 10ms;
constexpr Duration settle_quiet = 300ms;
constexpr Duration settle_limit = 2500ms;
constexpr int notepad_looks = 50;
constexpr int drags = 20;

void print_line(Console* console, std::string_view text) {
  if (!console) return;
  std::string line(text);
  line.push_back('\n');
  console->out(line);
}

bool notepad_in_front(const TakenPicture& picture) {
  return picture.record.front && equals_ascii_nocase(picture.record.front->app, "notepad");
}

bool still_working(const ControlFields& f, std::uint64_t turn) {
  return f.turn == turn && f.phase == ControlPhase::Working;
}

action::Click editor_click(const TakenPicture& picture) {
  action::Click click;
  click.at = point_in_front_window(picture, 0.5f, 0.5f);
  click.name = "Text editor";
  return click;
}

ScenarioOutcome notepad_steps(TryState& state, const std::string& word) {
  ControlState& control = *state.control;
  if (auto opened = try_step(state, action::Open{OpenTarget{OpenTarget::Kind::App, "notepad"}}); !opened)
    return ScenarioOutcome::of(opened.error());
  // Notepad may take a while to come up; after about five seconds the next
  // step says that it is not in front.
  for (int look = 0; look < notepad_looks && !notepad_in_front(state.picture); ++look) {
    if (auto waited = wait_in_turn(control, state.turn, 100ms); !waited)
      return ScenarioOutcome::of(waited.error());
    auto picture = take_picture(control, state.turn, MonitorChoice{});
    if (!picture) return ScenarioOutcome::of(picture.error());
    state.picture = std::move(*picture);
  }
  if (auto keys = try_step(state, action::Keys{"Ctrl+N"}); !keys) return ScenarioOutcome::of(keys.error());
  if (auto clicked = try_step(state, editor_click(state.picture)); !clicked)
    return ScenarioOutcome::of(clicked.error());

  std::string text(try_hello_text);
  if (word == "ask")
    text = try_ask_text;
  else if (word == "long")
    text = long_sample_text(20);
  else if (word == "drag")
    text = long_sample_text(5);
  if (auto typed = try_step(state, action::Type{text}); !typed) return ScenarioOutcome::of(typed.error());
  if (word == "drag") {
    for (int i = 0; i < drags; ++i) {
      const ScreenPoint a = point_in_front_window(state.picture, 0.2f, 0.4f);
      const ScreenPoint b = point_in_front_window(state.picture, 0.8f, 0.6f);
      const bool forth = i % 2 == 0;
      if (auto dragged = try_step(state, action::Drag{forth ? a : b, forth ? b : a, "Text editor"}); !dragged)
        return ScenarioOutcome::of(dragged.error());
    }
  }
  return {};
}

float clamped_fraction(float f) {
  if (!(f > 0)) return 0;
  return std::min(f, 1.0f);
}

// The page the background try works; any page titled "Example Domain" with a
// link "Learn more" will do.
nlohmann::json background_request(const Platform& platform) {
  const std::string page = read_setting(platform, "try_page").value_or(std::string(try_default_page));
  return {{"action", "steps"},
          {"steps", nlohmann::json::array({
                        {{"action", "website"}, {"target", page}, {"expect", "Example Domain"}},
                        {{"action", "click"}, {"name", "Learn more"}},
                        {{"action", "keys"}, {"keys", "Alt+Left"}, {"expect", "Example Domain"}},
                    })}};
}

}  // namespace

// The person's last key press may still be the Enter that started this try:
// it must not pause the scenario on its way up.
bool settle_before_steps(ControlState& control, std::uint64_t turn) {
  const Platform& platform = *control.platform();
  const bool marked = control.change([&](ControlChange& c) {
    if (!still_working(c.fields, turn)) return false;
    c.fields.input_allowed = true;
    return true;
  });
  if (!marked) return false;
  const Instant start = platform.clock_now();
  for (;;) {
    const std::optional<std::optional<Instant>> last = control.change([&](ControlChange& c) {
      if (!still_working(c.fields, turn)) return std::optional<std::optional<Instant>>();
      return std::optional<std::optional<Instant>>(c.fields.recent_input_stamp);
    });
    if (!last) return false;
    const Instant now = platform.clock_now();
    const Instant since = std::max(last->value_or(start), start);
    if (now >= since && now - since >= settle_quiet && !platform.any_key_down()) break;
    if (now - start >= settle_limit) break;
    platform.sleep(settle_poll);
  }
  return control.change([&](ControlChange& c) {
    if (!still_working(c.fields, turn)) return false;
    c.fields.input_allowed = false;
    c.fields.recent_moves.clear();
    return true;
  });
}

ScreenPoint point_in_front_window(const TakenPicture& picture, float fx, float fy) {
  const ScreenRect& monitor = picture.record.monitor.rect;
  const ScreenRect box = picture.record.front ? picture.record.front->rect : monitor;
  const double across =
      static_cast<double>(box.x) + std::trunc(static_cast<double>(fx) * box.width) - monitor.x;
  const double down =
      static_cast<double>(box.y) + std::trunc(static_cast<double>(fy) * box.height) - monitor.y;
  const float x = monitor.width > 0 ? static_cast<float>(across / monitor.width) : 0.0f;
  const float y = monitor.height > 0 ? static_cast<float>(down / monitor.height) : 0.0f;
  return ScreenPoint{clamped_fraction(x), clamped_fraction(y)};
}

std::string scenario_end_words(const ScenarioOutcome& outcome, ControlState& control, std::uint64_t turn) {
  switch (outcome.kind) {
    case ScenarioOutcome::Kind::Done:
      return "Done.";
    case ScenarioOutcome::Kind::Sentence:
      return outcome.sentence;
    case ScenarioOutcome::Kind::None:
      break;
  }
  // Ended from outside with a reason on the screen: the console says the same.
  if (std::optional<std::string> told = control.live_end_words(turn)) return *told;
  switch (control.live_phase()) {
    case ControlPhase::Paused:
      return "Paused: you took over. I let go of everything.";
    case ControlPhase::Stopped:
      return "Stopped. I let go of everything.";
    default:
      return "That task ended.";
  }
}

HandsDone try_step(TryState& state, const Action& action) {
  if (!std::holds_alternative<action::Open>(action) && !notepad_in_front(state.picture))
    return refuse(std::string(try_text::not_in_front));
  ActRequest request;
  request.action = action;
  request.picture = state.picture.record.number;
  auto after = act_and_look(*state.control, state.turn, request);
  if (!after) return std::unexpected(after.error());
  if (*after) {
    state.picture = std::move(**after);
    return {};
  }
  auto picture = take_picture(*state.control, state.turn, MonitorChoice{});
  if (!picture) return std::unexpected(picture.error());
  state.picture = std::move(*picture);
  return {};
}

void try_in_notepad(std::string word, std::shared_ptr<ControlState> control, Console* console) {
  const LiveLink& live = control->link();
  // The person's keys, clicks and moves pause it, as the console says.
  Result<std::uint64_t> turn = control->live_may_start(false, WatchMode::Any, false);
  if (!turn) {
    if (console) console->err(turn.error() + "\n");
    live.set_answer(turn.error());
    return;
  }
  TryState state{*turn, {}, control};
  ScenarioOutcome outcome{ScenarioOutcome::Kind::None, {}};
  if (settle_before_steps(*control, *turn)) {
    if (auto picture = take_picture(*control, *turn, MonitorChoice{}); !picture) {
      outcome = ScenarioOutcome::of(picture.error());
    } else {
      state.picture = std::move(*picture);
      outcome = notepad_steps(state, word);
    }
  }
  // The first Esc of Esc twice already pauses the turn: the second may still
  // be coming, and the words must say that the person stopped it.
  if (outcome.kind == ScenarioOutcome::Kind::None && control->live_phase() == ControlPhase::Paused)
    control->platform()->sleep(double_esc_gap);
  const std::string words = scenario_end_words(outcome, *control, *turn);
  control->live_finish_turn_timed(*turn);
  print_line(console, words);
  if (outcome.kind == ScenarioOutcome::Kind::Sentence) live.set_answer(words);
  print_line(console, try_text::close_hint);
}

void try_background(std::shared_ptr<ControlState> control, std::shared_ptr<AddonLink> addon,
                    Console* console) {
  const Platform& platform = *control->platform();
  if (auto installed = install_chrome_add_on(platform, own_program_path()); !installed) {
    print_line(console, installed.error());
    return;
  }
  Result<std::uint64_t> turn = control->live_may_start(false, WatchMode::Ignore, false);
  if (!turn) {
    print_line(console, turn.error());
    print_line(console, try_text::close_hint);
    return;
  }
  if (control->live_mark_turn(*turn) == TurnOutcome::TurnOver) {
    print_line(console, scenario_end_words({ScenarioOutcome::Kind::None, {}}, *control, *turn));
    print_line(console, try_text::close_hint);
    return;
  }
  Hands hands(control, control->link(), 1024);
  hands.addon_link = addon;
  HandsResult<ToolResult> result =
      run_tool_call(hands, *turn, parse_tool_call("act", background_request(platform)));
  if (hands.addon_link) end_addon_work(*hands.addon_link);
  if (!result) {
    print_line(console, result.error().sentence
                            ? *result.error().sentence
                            : scenario_end_words({ScenarioOutcome::Kind::None, {}}, *control, *turn));
    print_line(console, try_text::close_hint);
    return;
  }
  print_line(console, result->text);
  control->live_finish_turn_timed(*turn);
  print_line(console,
             result->is_error ? "That did not work." : "Done. Your mouse and keyboard were not used.");
  print_line(console, try_text::close_hint);
}

std::string try_voice_opening(const Platform& platform) {
  const bool private_mode = read_bool_setting(platform, "private") == true;
  const bool cloud_hearing = std::holds_alternative<CloudSource>(current_hearing_model(platform).source);
  // Bengali answers are spoken through Sarvam whenever its key is there.
  const bool sarvam_speech = api_key_source(ApiKeyKind::Sarvam, platform) != KeySource::None;
  if (!private_mode && (cloud_hearing || sarvam_speech))
    return "I repeat what I hear. Nothing goes to a brain, but Sarvam may hear or speak it.";
  return "I repeat what I hear. Nothing is sent anywhere.";
}

void try_voice_echo(Receiver<Request> requests, std::shared_ptr<ControlState> control, Console* console) {
  const LiveLink& live = control->link();
  while (auto request = requests.recv()) {
    // Only the page makes page commands, and this run has no brain for them.
    if (request->is_page_command()) continue;
    const std::string& text = request->text;
    print_line(console, "I heard: " + text);
    Result<std::uint64_t> turn = control->live_may_start(false, WatchMode::Ignore, true);
    if (!turn) {
      // A stuck key says so itself: the watcher's words would send the
      // person looking in the wrong place.
      live.set_answer(turn.error() == control_text::still_stuck
                          ? turn.error()
                          : std::string("I cannot see your mouse and keyboard, so I stopped."));
      continue;
    }
    const std::string answer = "You said: " + text;
    if (live.said_log()) {
      live.said_log()->push_said_line(SaidLineKind::You, text);
      live.said_log()->push_said_line(SaidLineKind::Sorvel, answer);
    }
    live.say_and_show(answer);
    control->live_finish_turn_timed(*turn);
  }
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\t':
        out += "\\t";
        return;
      case 0:
        out += "\\0";
        return;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
      append_utf8(out, c);
  });
  out += '"';
  return out;
}

Done try_screen_text(const Platform& platform, Console& console) {
  for (int left = 3; left >= 1; --left) {
    console.out(fmt::format("Click the window to read. Reading in {}...\n", left));
    platform.sleep(1s);
  }
  const std::optional<WindowInfo> front = platform.front_window();
  if (!front) return fail("No window is in front.");
  const Instant start = platform.clock_now();
  const std::optional<std::vector<UiElement>> things = platform.front_window_controls(front->id);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(platform.clock_now() - start).count();
  console.out(fmt::format("{}, title {}\n", front->app, debug_quoted(front->title)));
  if (!things) {
    console.out(fmt::format("Windows did not answer within the time limit ({} ms).\n", ms));
    return done();
  }
  std::size_t named = 0;
  std::string lines;
  for (const UiElement& thing : *things) {
    std::string shown;
    for (std::string_view word : split_white_space(thing.name)) {
      if (!shown.empty()) shown.push_back(' ');
      shown += word;
    }
    shown = std::string(first_code_points(shown, 80));
    if (shown.empty() && thing.kind != "field") continue;
    ++named;
    lines += fmt::format("{:<10} {:>5},{:<5} {}\n", thing.kind, thing.rect.x + thing.rect.width / 2,
                         thing.rect.y + thing.rect.height / 2, shown);
  }
  console.out(lines);
  console.out(fmt::format("{} named of {} things, read in {} ms.\n", named, things->size(), ms));
  return done();
}

}  // namespace sorvel

#include "brain/instant_entry.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "app_run/records.h"
#include "brain/request_end.h"
#include "brain/sessions.h"
#include "brain/way.h"
#include "hands/brain_actions.h"
#include "hands/executor.h"
#include "hands/tool_call.h"
#include "instant/direct.h"
#include "instant/words.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

// A direct click's pictures need no more detail than the thing's name.
constexpr std::uint32_t direct_picture_side = 1024;
constexpr std::size_t direct_name_chars = 80;

std::string without_final_stops(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

std::string bengali_object(std::string_view x) {
  std::string object = without_final_stops(x);
  if (object == "the window") return "উইন্ডোটা";
  return object;
}

std::string bengali_timer(std::string_view spoken) {
  std::string d = without_final_stops(spoken);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = d.find(from); at != std::string::npos; at = d.find(from, at + to.size()))
      d.replace(at, from.size(), to);
  };
  replace_all(" and ", " ");
  replace_all(" seconds", " সেকেন্ড");
  replace_all(" second", " সেকেন্ড");
  replace_all(" minutes", " মিনিট");
  replace_all(" minute", " মিনিট");
  replace_all(" hours", " ঘণ্টা");
  replace_all(" hour", " ঘণ্টা");
  d += d.ends_with("ঘণ্টা") ? "র" : "ের";
  return d + " টাইমার দিয়েছি।";
}

void record_instant(RequestContext& context, const std::string& request, Instant start,
                    const std::string& how, const std::string& answer, std::optional<FileActionRecord> undo) {
  TaskTimesRow row;
  row.brain = "instant";
  row.request = request;
  const Instant now = context.platform->clock_now();
  row.first_action = first_instant_action_since(*context.instant, start);
  row.took = now - start;
  row.how = how;
  finish_request_record(context, row, answer, {}, std::move(undo));
}

// Says and logs an answer in its turn, with the time since the start.
void say_in_turn(RequestContext& context, std::uint64_t turn, const std::string& answer, Instant start) {
  context.door->live.say(answer);
  context.control->live_finish_turn_timed(turn);
  context.said_log->push_said_line(SaidLineKind::Sorvel, answer, context.platform->clock_now() - start);
}

std::optional<std::size_t> pick_thing(const DirectAction& direct, const std::vector<UiElement>& things) {
  if (direct.text.size() > 3 && direct.text.ends_with(" tab")) {
    // A tab is clicked only when no second one fits the words.
    ElementCursor cursor;
    const std::optional<std::size_t> first = find_named_element(cursor, things, direct.words);
    if (!first || find_named_element(cursor, things, direct.words)) return std::nullopt;
    return first;
  }
  return run_direct_action(direct.words, things);
}

std::string thing_name(std::string_view name) {
  std::string words;
  for (std::string_view w : split_white_space(name)) {
    if (!words.empty()) words += ' ';
    words += w;
  }
  return first_chars(words, direct_name_chars);
}

}  // namespace

std::optional<std::string> bengali_reply(std::string_view reply) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> whole = {{
      {"Typed it.", "লিখে দিয়েছি।"},
      {"Scrolled up.", "উপরে স্ক্রল করেছি।"},
      {"Scrolled down.", "নিচে স্ক্রল করেছি।"},
      {"Nothing is open.", "কিছুই খোলা নেই।"},
      {"There is no timer.", "কোনো টাইমার নেই।"},
      {"Cancelled the timer.", "টাইমার বাতিল করেছি।"},
  }};
  for (const auto& [english, bengali] : whole)
    if (reply == english) return std::string(bengali);
  if (reply.starts_with("Timer set for ") && reply.ends_with("."))
    return bengali_timer(reply.substr(std::string_view("Timer set for ").size()));
  struct Framed {
    std::string_view before, after, bengali;
  };
  static constexpr std::array<Framed, 8> framed = {{
      {"You have ", " open.", "খোলা আছে।"},
      {"Opened ", ".", "খুলেছি।"},
      {"Switched to ", ".", "এ গিয়েছি।"},
      {"Closed ", ".", "বন্ধ করেছি।"},
      {"Minimized ", ".", "ছোট করেছি।"},
      {"Maximized ", ".", "বড় করেছি।"},
      {"Pressed ", ".", "চেপেছি।"},
      {"", " is already open.", "খোলাই আছে।"},
  }};
  for (const Framed& f : framed) {
    if (reply.size() < f.before.size() + f.after.size() || !reply.starts_with(f.before) ||
        !reply.ends_with(f.after))
      continue;
    const std::string_view x = reply.substr(f.before.size(), reply.size() - f.before.size() - f.after.size());
    return bengali_object(x) + " " + std::string(f.bengali);
  }
  return std::nullopt;
}

InstantRunner instant_runner(RequestContext& context) {
  std::shared_ptr<InstantState> instant = context.instant;
  return [instant](std::uint64_t turn, const InstantPlan& plan) {
    return run_instant_plan(*instant, turn, plan);
  };
}

void run_instant_command(RequestContext& context, const InstantRunner& runner, const InstantPlan& plan,
                         const std::string& request) {
  const Instant start = context.platform->clock_now();
  const LiveLink& live = context.door->live;
  const bool acts = !plan_never_acts(plan) && may_act_directly(context);
  Result<std::uint64_t> turn = context.control->live_may_start(false, WatchMode::Ignore, !acts);
  if (!turn) {
    live.set_answer(turn.error());
    return;
  }
  if (!plan_never_acts(plan) && !acts) {
    // The refusals stay in English: they name the buttons as the window does.
    const std::string refusal = file_gate_sentence(context);
    say_in_turn(context, *turn, refusal, start);
    record_instant(context, request, start, "finished", refusal, std::nullopt);
    return;
  }
  HandsResult<std::string> ran = runner(*turn, plan);
  std::string how;
  std::string answer;
  if (ran) {
    answer = *ran;
    if (has_bengali_letter(request))
      if (std::optional<std::string> bengali = bengali_reply(answer)) answer = std::move(*bengali);
    say_in_turn(context, *turn, answer, start);
    how = "finished";
  } else if (!ran.error().turn_over()) {
    answer = *ran.error().sentence;
    if (context.control->live_finish_turn(*turn)) live.set_answer(answer);
    how = "refused";
  } else {
    how = phase_word(context.control->live_phase());
  }
  record_instant(context, request, start, how, answer, last_file_action(*context.instant));
}

void add_exchange(BrainSessions& sessions, std::string asked, std::string answered) {
  sessions.exchanges.push_back(Exchange{std::move(asked), std::move(answered)});
  while (sessions.exchanges.size() > exchanges_kept) sessions.exchanges.pop_front();
}

bool run_direct_request(RequestContext& context, BrainSessions& sessions, const std::string& request,
                        const DirectAction& direct) {
  ControlState& control = *context.control;
  const LiveLink& live = context.door->live;
  Result<std::uint64_t> turn = control.live_may_start(false, WatchMode::Ignore, false);
  if (!turn) return false;
  const Instant start = context.platform->clock_now();
  auto hands =
      hands_with_store(std::make_shared<Hands>(context.control, live, direct_picture_side), sessions.notes);
  HandsResult<OpeningLook> look = opening_look(*hands, *turn);
  if (!look) {
    control.live_finish_turn(*turn);
    return false;
  }
  const std::optional<std::size_t> picked = pick_thing(direct, look->things);
  const ScreenRect& screen = look->record.monitor.rect;
  if (!picked || screen.width <= 0 || screen.height <= 0) {
    control.live_finish_turn(*turn);
    return false;
  }
  const UiElement& thing = look->things[*picked];
  const std::string name = thing_name(thing.name);
  live.say(fmt::format("Opening \"{}\"", name));

  const double x = (thing.rect.x + thing.rect.width / 2.0 - screen.x) / screen.width;
  const double y = (thing.rect.y + thing.rect.height / 2.0 - screen.y) / screen.height;
  const nlohmann::json click = {{"action", "click"},
                                {"x", x},
                                {"y", y},
                                {"name", name},
                                {"picture", look->record.number},
                                {"reason", fmt::format("The user asked for \"{}\".", name)}};
  HandsResult<ToolResult> acted = run_tool_call(*hands, *turn, parse_tool_call("act", click));
  std::string how;
  std::string answer;
  if (!acted && acted.error().turn_over()) {
    how = phase_word(control.live_phase());
  } else if (!acted || acted->is_error) {
    control.live_finish_turn(*turn);
    return false;
  } else {
    answer = fmt::format("Opened \"{}\".", name);
    say_in_turn(context, *turn, answer, start);
    add_exchange(sessions, request, answer);
    how = "finished";
  }
  TaskTimesRow row;
  row.brain = "direct";
  row.request = request;
  if (std::optional<Instant> first = turn_first_action_time(*hands))
    row.first_action = *first >= start ? *first - start : Duration{0};
  row.took = context.platform->clock_now() - start;
  row.how = how;
  row.list = turn_mean_list_time(*hands);
  finish_request_record(context, row, answer, turn_done_steps(*hands), std::nullopt);
  return true;
}

}  // namespace sorvel

#include "instant/matcher.h"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "app_run/records.h"
#include "brain/phrases.h"
#include "instant/app_names.h"
#include "instant/bengali.h"
#include "instant/clock_words.h"
#include "instant/search_words.h"
#include "instant/words.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace instant_plan;

// The home pages the site words open.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> site_pages = {{
    {"youtube", "https://www.youtube.com/"},
    {"google", "https://www.google.com/"},
    {"gmail", "https://mail.google.com/"},
    {"github", "https://github.com/"},
    {"wikipedia", "https://www.wikipedia.org/"},
}};

struct KeyWord {
  std::string_view words;
  std::string_view keys;
};
constexpr std::array<KeyWord, 20> key_words = {{
    {"copy", "mod+c"},         {"paste", "mod+v"},
    {"cut", "mod+x"},          {"undo", "mod+z"},
    {"redo", "mod+y"},         {"select all", "mod+a"},
    {"save", "mod+s"},         {"new tab", "mod+t"},
    {"close tab", "mod+w"},    {"reopen tab", "mod+shift+t"},
    {"next tab", "mod+tab"},   {"previous tab", "mod+shift+tab"},
    {"refresh", "f5"},         {"reload", "f5"},
    {"go back", "alt+left"},   {"go forward", "alt+right"},
    {"zoom in", "mod+="},      {"zoom out", "mod+-"},
    {"show desktop", "win+d"}, {"switch window", "alt+tab"},
}};

std::string with_modifier(std::string_view keys, std::string_view modifier) {
  std::string out;
  for (std::size_t at = 0; at < keys.size();) {
    if (keys.substr(at, 3) == "mod") {
      out += modifier;
      at += 3;
    } else {
      out += keys[at++];
    }
  }
  return out;
}

// The front window when it answers to the name, else the first that does.
const OpenWindow* find_window(const MatchContext& context, std::string_view name, std::string_view spoken) {
  for (const OpenWindow& window : context.windows)
    if (window.in_front && window_matches_name(name, spoken, window)) return &window;
  for (const OpenWindow& window : context.windows)
    if (window_matches_name(name, spoken, window)) return &window;
  return nullptr;
}

const OpenWindow* front_window(const MatchContext& context) {
  for (const OpenWindow& window : context.windows)
    if (window.in_front) return &window;
  return nullptr;
}

const StartApp* start_app_named(const MatchContext& context, std::string_view name) {
  for (const StartApp& app : context.start_apps)
    if (app.name == name) return &app;
  return nullptr;
}

std::vector<StartApp> listed_start_apps(const std::shared_ptr<StartAppsSlot>& slot) {
  if (!slot) return {};
  std::optional<Result<std::vector<StartApp>>> listed = slot->get();
  if (!listed || !*listed) return {};
  return std::move(**listed);
}

// Everything after the prefix, when the text begins with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

std::pair<std::string_view, std::optional<std::string_view>> split_at(std::string_view text,
                                                                      std::string_view separator, bool last) {
  const std::size_t at = last ? text.rfind(separator) : text.find(separator);
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + separator.size())};
}

std::optional<TimerCommand> after_timer(std::string_view duration, std::string_view text) {
  const std::optional<std::uint64_t> seconds = parse_duration(duration);
  if (!seconds) return std::nullopt;
  return timer_command::After{*seconds, std::string(text)};
}

std::optional<TimerCommand> at_timer(std::string_view time, std::string_view text) {
  std::optional<timer_command::At> at = parse_clock_time(time, text);
  if (!at) return std::nullopt;
  return std::move(*at);
}

std::optional<TimerCommand> reminder(std::string_view r) {
  if (std::optional<std::string_view> in = after(r, "in ")) {
    const auto [duration, text] = split_at(*in, " to ", false);
    if (!text) return std::nullopt;
    return after_timer(duration, *text);
  }
  if (r.starts_with("at ") || r.starts_with("tomorrow ")) {
    const auto [time, text] = split_at(r, " to ", false);
    if (!text) return std::nullopt;
    return at_timer(time, *text);
  }
  if (std::optional<std::string_view> s = after(r, "to ")) {
    if (const auto [text, duration] = split_at(*s, " in ", true); duration) {
      if (std::optional<TimerCommand> timer = after_timer(*duration, text)) return timer;
    }
    const auto [text, time] = split_at(*s, " at ", true);
    if (!time) return std::nullopt;
    constexpr std::string_view tomorrow = " tomorrow";
    if (time->size() >= 9 && time->ends_with(tomorrow))
      return at_timer("tomorrow " + std::string(time->substr(0, time->size() - tomorrow.size())), text);
    return at_timer(*time, text);
  }
  return std::nullopt;
}

std::optional<TimerCommand> timer_rules(std::string_view w) {
  for (std::string_view prefix : {"set a timer for ", "set timer for ", "timer for ", "start a timer for "})
    if (std::optional<std::string_view> d = after(w, prefix)) return after_timer(*d, "");
  std::optional<std::string_view> rest = after(w, "set a ");
  if (!rest) rest = after(w, "start a ");
  constexpr std::string_view timer = " timer";
  if (rest && rest->size() >= 6 && rest->ends_with(timer))
    return after_timer(rest->substr(0, rest->size() - timer.size()), "");
  if (std::optional<std::string_view> r = after(w, "remind me "); r && r->size() >= 3) return reminder(*r);
  if (is_one_of(w, {"cancel timer", "stop the timer", "cancel the timer", "cancel all timers",
                    "cancel the reminder", "cancel my reminders"}))
    return timer_command::CancelAll{};
  if (is_one_of(w, {"how long is left", "how much time left", "how much time is left"}))
    return timer_command::TimeLeft{};
  return std::nullopt;
}

// A rule that takes the request: with a plan, or with none when it cannot
// make one, and then no later rule sees the request.
struct Claim {
  std::optional<InstantPlan> plan;
};

std::optional<Claim> type_rule(std::string_view t) {
  if (t.find(' ') != 4 || !equals_ascii_nocase(t.substr(0, 4), "type")) return std::nullopt;
  const std::string_view rest = trim(t.substr(5));
  if (rest.size() >= 2 &&
      ((rest.front() == '"' && rest.back() == '"') || (rest.front() == '\'' && rest.back() == '\''))) {
    const std::string_view text = rest.substr(1, rest.size() - 2);
    if (text.empty()) return Claim{};
    return Claim{Type{std::string(text)}};
  }
  const std::string lowered = to_lower(rest) + " ";
  for (std::string_view lead :
       {"in ", "into ", "on ", "a ", "an ", "the ", "my ", "out ", "it ", "this ", "that "})
    if (lowered.starts_with(lead)) return Claim{};
  for (std::string_view inside : {" and ", " then ", " in ", " into "})
    if (lowered.find(inside) != std::string::npos) return Claim{};
  return Claim{Type{std::string(rest)}};
}

std::optional<Claim> quit_rule(const MatchContext& context, std::string_view w) {
  const std::optional<std::string_view> rest = after(w, "quit ");
  if (!rest) return std::nullopt;
  const std::string_view spoken = clean_app_name(*rest);
  const std::string name = app_alias(spoken);
  const OpenWindow* found = find_window(context, name, spoken);
  if (!found) return Claim{};
  std::vector<std::string> ids;
  for (const OpenWindow& window : context.windows)
    if (window.app == found->app && !equals_ascii_nocase(window.app, "explorer")) ids.push_back(window.id);
  if (ids.empty()) return Claim{};
  return Claim{CloseApp{std::move(ids), title_case(name)}};
}

bool is_key_name(std::string_view piece) {
  if (piece.size() == 1)
    return (piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= 'A' && piece[0] <= 'Z') ||
           (piece[0] >= '0' && piece[0] <= '9');
  if (is_one_of(piece, {"up", "down", "left", "right", "alt", "win", "tab", "esc", "escape", "end", "home",
                        "ctrl", "shift", "enter", "space", "pageup", "pagedown", "delete", "backspace"}))
    return true;
  if (piece.size() < 2 || piece[0] != 'f') return false;
  std::uint32_t number = 0;
  for (char c : piece.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > 12) return false;
  }
  return number >= 1;
}

std::optional<Claim> press_rule(std::string_view w) {
  const std::optional<std::string_view> rest = after(w, "press ");
  if (!rest) return std::nullopt;
  std::string keys;
  for (std::size_t start = 0;;) {
    const std::size_t plus = rest->find('+', start);
    const std::string_view piece =
        trim(rest->substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (!is_key_name(piece)) return Claim{};
    if (!keys.empty()) keys += '+';
    keys += piece;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return Claim{Keys{std::move(keys)}};
}

std::string open_apps_text(const MatchContext& context) {
  std::vector<std::string> labels;
  for (const OpenWindow& window : context.windows) {
    std::string label =
        window.app.empty() || window.app == "ApplicationFrameHost" ? window.title : title_case(window.app);
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  }
  if (labels.empty()) return "Nothing is open.";
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += label;
  }
  return "You have " + joined + " open.";
}

std::optional<InstantPlan> window_rule(const MatchContext& context, std::string_view w) {
  const std::size_t space = w.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view verb = w.substr(0, space);
  const std::string_view rest = w.substr(space + 1);
  WindowAction action;
  if (verb == "close") {
    const OpenWindow* front = front_window(context);
    if (is_one_of(rest, {"it", "this", "that"}) && front &&
        is_one_of(to_lower(front->app), {"arc", "brave", "opera", "chrome", "msedge", "firefox", "vivaldi"}))
      return Keys{with_modifier("mod+w", context.modifier)};
    action = WindowAction::Close;
  } else if (verb == "minimize" || verb == "minimise") {
    if (is_one_of(rest, {"all", "everything", "all windows"})) return Keys{"win+d"};
    action = WindowAction::Minimize;
  } else if (verb == "maximize" || verb == "maximise") {
    action = WindowAction::Maximize;
  } else {
    return std::nullopt;
  }
  if (is_one_of(rest, {"it", "this", "that", "window", "the window", "this window"})) {
    const OpenWindow* front = front_window(context);
    if (!front) return std::nullopt;
    return Window{action, false, front->id, "the window"};
  }
  const std::string_view spoken = clean_app_name(rest);
  const std::string name = app_alias(spoken);
  const OpenWindow* found = find_window(context, name, spoken);
  if (!found) return std::nullopt;
  return Window{action, false, found->id, title_case(name)};
}

// A spoken web address such as "example.com/news".
std::optional<std::string> web_address(std::string_view spoken) {
  for (const auto& [word, page] : site_pages)
    if (spoken == word) return std::string(page);
  const std::string_view host = spoken.substr(0, spoken.find('/'));
  const std::size_t dot = host.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (!is_one_of(host.substr(dot + 1),
                 {"io", "ai", "co", "bd", "com", "org", "net", "dev", "app", "edu", "gov"}))
    return std::nullopt;
  for (char c : spoken) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '/' || c == '_';
    if (!fits) return std::nullopt;
  }
  return "https://" + std::string(spoken);
}

std::optional<InstantPlan> plan_open_app(const MatchContext& context, std::string_view spoken) {
  const std::optional<std::string> address = web_address(spoken);
  const std::string name = app_alias(spoken);
  std::string chosen;
  if (find_window(context, name, spoken) || start_app_named(context, name) || address) {
    chosen = std::string(spoken);
  } else {
    if (name.size() <= 3 || name.find('.') != std::string::npos) return std::nullopt;
    std::optional<std::string> closest = closest_app_name(name, context.start_apps, context.windows);
    if (!closest) return std::nullopt;
    chosen = std::move(*closest);
  }
  const std::string look = app_alias(chosen);
  const std::string label = title_case(look);
  if (const OpenWindow* window = find_window(context, look, chosen))
    return Window{WindowAction::Show, window->in_front && !window->minimized, window->id, label};
  if (const StartApp* app = start_app_named(context, look)) return Open{label, app->target};
  if (address) return Open{label, OpenTarget{OpenTarget::Kind::Website, *address}};
  return std::nullopt;
}

std::optional<InstantPlan> need_rule(const MatchContext& context, std::string_view w) {
  std::optional<std::string_view> rest = after(w, "i need ");
  if (!rest) return std::nullopt;
  if (std::optional<std::string_view> without = after(*rest, "a ")) rest = without;
  const std::string_view spoken = clean_app_name(*rest);
  const std::string name = app_alias(spoken);
  if (!find_window(context, name, spoken) && !start_app_named(context, name)) return std::nullopt;
  return plan_open_app(context, spoken);
}

std::optional<InstantPlan> app_prefix_rule(const MatchContext& context, std::string_view w) {
  for (std::string_view prefix : {"open ", "launch ", "start ", "go to ", "switch to ", "switched to ",
                                  "bring up ", "show me ", "show "}) {
    if (std::optional<std::string_view> rest = after(w, prefix))
      return plan_open_app(context, clean_app_name(*rest));
  }
  return std::nullopt;
}

// Steps 4 on, once the windows and the log have been read.
std::optional<InstantPlan> match_read(const MatchContext& context, std::string_view request) {
  const std::string_view t = trim(request);
  if (t.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
  if (std::optional<Claim> claim = type_rule(t)) return std::move(claim->plan);
  const std::string w = instant_words(t);

  const bool key_word =
      std::any_of(key_words.begin(), key_words.end(), [&](const KeyWord& k) { return w == k.words; });
  const FileWordsContext file_context{context.recent, context.files_in_view, key_word};
  if (std::optional<FileRequest> files = parse_file_words(w, t, file_context))
    return Files{std::move(*files)};
  if (std::optional<Claim> claim = quit_rule(context, w)) return std::move(claim->plan);
  for (const KeyWord& k : key_words)
    if (w == k.words) return Keys{with_modifier(k.keys, context.modifier)};
  if (w == "scroll up") return Scroll{5};
  if (w == "scroll down") return Scroll{-5};
  if (std::optional<Claim> claim = press_rule(w)) return std::move(claim->plan);
  if (is_one_of(
          w, {"what's open", "what is open", "what is running", "what apps are open", "which apps are open"}))
    return Say{open_apps_text(context)};
  if (std::optional<Open> search = parse_instant_words(w, context.windows, context.start_apps))
    return std::move(*search);
  if (std::optional<InstantPlan> plan = window_rule(context, w)) return plan;
  if (std::optional<InstantPlan> plan = need_rule(context, w)) return plan;
  return app_prefix_rule(context, w);
}

std::string rewritten(std::string_view request) {
  if (std::optional<std::string> english = clean_bengali_request(request)) return std::move(*english);
  return std::string(request);
}

}  // namespace

std::optional<InstantPlan> match_instant_words(const MatchContext& context, std::string_view request) {
  const std::string text = rewritten(request);
  if (std::optional<TimerCommand> timer = timer_rules(instant_words(text))) return Timer{std::move(*timer)};
  return match_read(context, text);
}

std::optional<InstantPlan> match_instant(InstantState& instant, std::string_view request) {
  const std::string text = rewritten(request);
  if (std::optional<TimerCommand> timer = timer_rules(instant_words(text))) return Timer{std::move(*timer)};

  const Platform& platform = *instant.platform;
  const std::vector<OpenWindow> windows = platform.list_open_windows();
  const std::vector<StartApp> start_apps = listed_start_apps(instant.start_apps);
  MatchContext context{windows, start_apps, platform.main_modifier_name(), false, false};
  const bool has_shell = platform.file_shell() != nullptr;
  const Instant now = platform.clock_now();

  std::lock_guard held(instant.file_actions_lock);
  if (!instant.file_actions.entries.empty()) {
    const Instant logged = instant.file_actions.entries.back().logged_at;
    context.recent = now < logged || now - logged < std::chrono::seconds(600);
  }
  const OpenWindow* front = front_window(context);
  context.files_in_view = front ? equals_ascii_nocase(front->app, "explorer") : has_shell;
  return match_read(context, text);
}

std::optional<FirstStep> split_chained_request(std::string_view request, std::span<const OpenWindow> windows,
                                               std::span<const StartApp> start_apps) {
  const std::string w = instant_words(request);
  std::optional<std::size_t> at;
  std::string_view separator;
  for (std::string_view s : {" and then ", " then ", " and "}) {
    const std::size_t found = w.find(s);
    if (found != std::string::npos && (!at || found < *at)) {
      at = found;
      separator = s;
    }
  }
  if (!at) return std::nullopt;
  const std::string_view first = std::string_view(w).substr(0, *at);
  const std::string_view rest = std::string_view(w).substr(*at + separator.size());
  std::optional<std::string_view> app;
  for (std::string_view verb : {"open ", "launch ", "start "})
    if ((app = after(first, verb))) break;
  if (!app || rest.empty()) return std::nullopt;
  const std::string_view spoken = clean_app_name(*app);
  if (is_one_of(spoken, {"gmail", "google", "github", "youtube", "wikipedia"})) return std::nullopt;
  const std::string name = app_alias(spoken);
  const MatchContext context{windows, start_apps, {}, false, false};
  if (const OpenWindow* window = find_window(context, name, spoken))
    return FirstStep{action::Window{WindowAction::Show, window->id}, title_case(name)};
  if (start_app_named(context, name))
    return FirstStep{action::Open{OpenTarget{OpenTarget::Kind::App, name}}, title_case(name)};
  return std::nullopt;
}

std::optional<FirstStep> split_chained_request(RequestContext& context, std::string_view request) {
  const std::vector<StartApp> start_apps =
      context.instant ? listed_start_apps(context.instant->start_apps) : std::vector<StartApp>{};
  return split_chained_request(request, context.platform->list_open_windows(), start_apps);
}

}  // namespace sorvel

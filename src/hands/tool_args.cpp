#include "hands/tool_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hands/number_words.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

using nlohmann::json;

namespace {

const json* find_key(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string as_text_sentence(std::string_view key) {
  return fmt::format("Give \"{}\" as text.", key);
}
std::string as_whole_sentence(std::string_view key) {
  return fmt::format("Give \"{}\" as a whole number.", key);
}
std::string as_number_sentence(std::string_view key) {
  return fmt::format("Give \"{}\" as a number.", key);
}

constexpr const char* kNoName = "Say what you are clicking, in \"name\".";

}  // namespace

std::optional<std::int64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!(std::fabs(d) < 1e9) || std::trunc(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

Result<std::string> read_text(const json& args, std::string_view key) {
  const json* v = find_key(args, key);
  if (v == nullptr || !v->is_string()) return std::unexpected(as_text_sentence(key));
  return v->get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const json& args, std::string_view key) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(as_text_sentence(key));
  return std::optional<std::string>{v->get<std::string>()};
}

Result<std::int64_t> read_whole_number(const json& args, std::string_view key) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::unexpected(as_whole_sentence(key));
  const auto n = whole_number(*v);
  if (!n) return std::unexpected(as_whole_sentence(key));
  return *n;
}

Result<std::optional<std::int64_t>> read_optional_whole_number(const json& args, std::string_view key) {
  const json* v = find_key(args, key);
  if (v == nullptr) return std::optional<std::int64_t>{};
  const auto n = whole_number(*v);
  if (!n) return std::unexpected(as_whole_sentence(key));
  return std::optional<std::int64_t>{*n};
}

Result<std::optional<std::uint64_t>> read_picture_number(const json& args) {
  auto n = read_optional_whole_number(args, "picture");
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::optional<std::uint64_t>{};
  if (**n < 0) return std::unexpected("There is no such picture.");
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(**n)};
}

Result<MouseButton> read_button(const json& args) {
  const json* v = find_key(args, "button");
  if (v == nullptr) return MouseButton::Left;
  if (!v->is_string()) return std::unexpected(as_text_sentence("button"));
  const auto& s = v->get_ref<const std::string&>();
  if (s == "left") return MouseButton::Left;
  if (s == "right") return MouseButton::Right;
  if (s == "middle") return MouseButton::Middle;
  return std::unexpected("The button is left, right or middle.");
}

Result<ScreenPoint> read_point(const json& args, std::string_view x_key, std::string_view y_key) {
  ScreenPoint p;
  for (auto [field, key] : {std::pair{&p.x, x_key}, std::pair{&p.y, y_key}}) {
    const json* v = find_key(args, key);
    if (v == nullptr || !v->is_number()) return std::unexpected(as_number_sentence(key));
    *field = to_float(v->get<double>());
  }
  if (!(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f)) {
    return std::unexpected("A point must be between 0 and 1.");
  }
  return p;
}

std::optional<std::string> check_allowed_keys(const json& args, std::string_view label,
                                              const std::vector<std::string_view>& allowed) {
  if (!args.is_object()) return std::nullopt;
  for (const auto& [key, value] : args.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return fmt::format("\"{}\" does not belong to {}.", first_chars(key, 40), label);
    }
  }
  return std::nullopt;
}

namespace {

struct ActionWord {
  std::string_view word;
  std::initializer_list<std::string_view> keys;
};

// The own keys of each action word.
const ActionWord kActionWords[] = {
    {"move", {"x", "y"}},
    {"click", {"x", "y", "name", "button", "times", "held"}},
    {"drag", {"x", "y", "to_x", "to_y", "name"}},
    {"scroll", {"x", "y", "steps"}},
    {"keys", {"keys"}},
    {"type", {"text"}},
    {"paste", {"text"}},
    {"wait", {"ms"}},
    {"website", {"target"}},
    {"app", {"target"}},
    {"show", {"window"}},
    {"minimize", {"window"}},
    {"maximize", {"window"}},
    {"close", {"window"}},
};

Result<Action> build_action(const json& args, std::string_view word) {
  if (word == "move") {
    SORVEL_TRY(at, read_point(args, "x", "y"));
    return action::Move{at};
  }
  if (word == "click") {
    SORVEL_TRY(at, read_point(args, "x", "y"));
    SORVEL_TRY(button, read_button(args));
    SORVEL_TRY(times, read_optional_whole_number(args, "times"));
    auto name = read_text(args, "name");
    if (!name) return std::unexpected(kNoName);
    SORVEL_TRY(held_text, read_optional_text(args, "held"));
    KeyChord held;
    if (held_text && !held_text->empty()) {
      auto chord = parse_key_chord(*held_text);
      if (!chord) return std::unexpected(chord.error());
      held = std::move(*chord);
    }
    const std::int64_t count = times.value_or(1);
    const auto times8 = static_cast<std::uint8_t>(count < 0 || count > 255 ? 0 : count);
    return action::Click{at, button, times8, std::move(held), std::move(*name)};
  }
  if (word == "drag") {
    SORVEL_TRY(from, read_point(args, "x", "y"));
    SORVEL_TRY(to, read_point(args, "to_x", "to_y"));
    auto name = read_text(args, "name");
    if (!name) return std::unexpected(kNoName);
    return action::Drag{from, to, std::move(*name)};
  }
  if (word == "scroll") {
    SORVEL_TRY(at, read_point(args, "x", "y"));
    SORVEL_TRY(steps, read_whole_number(args, "steps"));
    const bool fits = steps >= std::numeric_limits<std::int32_t>::min() &&
                      steps <= std::numeric_limits<std::int32_t>::max();
    return action::Scroll{at,
                          fits ? static_cast<std::int32_t>(steps) : std::numeric_limits<std::int32_t>::max()};
  }
  if (word == "keys") {
    SORVEL_TRY(keys, read_text(args, "keys"));
    return action::Keys{std::move(keys)};
  }
  if (word == "type" || word == "paste") {
    SORVEL_TRY(text, read_text(args, "text"));
    if (word == "type") return action::Type{std::move(text)};
    return action::Paste{std::move(text)};
  }
  if (word == "wait") {
    SORVEL_TRY(ms, read_whole_number(args, "ms"));
    return action::Wait{ms < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms)};
  }
  if (word == "website") {
    SORVEL_TRY(target, read_text(args, "target"));
    std::string address;
    for (char c : trim(target)) {
      if (c == ' ') {
        address += "%20";
      } else {
        address.push_back(c);
      }
    }
    return action::Open{OpenTarget{OpenTarget::Kind::Website, std::move(address)}};
  }
  if (word == "app") {
    SORVEL_TRY(target, read_text(args, "target"));
    return action::Open{OpenTarget{OpenTarget::Kind::App, std::move(target)}};
  }
  SORVEL_TRY(id, read_text(args, "window"));
  WindowAction what = WindowAction::Show;
  if (word == "minimize") what = WindowAction::Minimize;
  if (word == "maximize") what = WindowAction::Maximize;
  if (word == "close") what = WindowAction::Close;
  return action::Window{what, std::move(id)};
}

}  // namespace

Result<ParsedAction> parse_action(const json& args, std::string_view word, std::string_view extra_key) {
  const auto known = std::find_if(std::begin(kActionWords), std::end(kActionWords),
                                  [&](const ActionWord& w) { return w.word == word; });
  if (known == std::end(kActionWords)) return std::unexpected("There is no such action.");
  std::vector<std::string_view> allowed(known->keys);
  allowed.insert(allowed.end(), {"action", "reason", extra_key});
  if (auto refusal = check_allowed_keys(args, fmt::format("\"{}\"", word), allowed)) {
    return std::unexpected(std::move(*refusal));
  }
  SORVEL_TRY(built, build_action(args, word));
  if (auto refusal = check_action(built)) return std::unexpected(std::move(*refusal));
  std::string reason;
  if (const json* r = find_key(args, "reason")) {
    if (!r->is_string()) return std::unexpected(as_text_sentence("reason"));
    reason = r->get<std::string>();
  }
  return ParsedAction{std::move(built), std::move(reason)};
}

Result<TakenNumbers> take_numbers(const std::vector<std::string_view>& words, std::string_view verb,
                                  std::size_t count) {
  TakenNumbers out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = i < words.size() ? read_number_word(words[i]) : std::nullopt;
    if (!n) return std::unexpected(fmt::format("\"{}\" needs {} numbers first.", verb, count));
    out.numbers.push_back(*n);
  }
  for (std::size_t i = count; i < words.size(); ++i) {
    if (!out.rest.empty()) out.rest.push_back(' ');
    out.rest.append(words[i]);
  }
  return out;
}

namespace {

// Half away from zero, held to the 64-bit range; NaN is 0.
std::int64_t rounded(double d) {
  if (std::isnan(d)) return 0;
  const double r = std::round(d);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

json coordinate(double d) {
  return std::isfinite(d) ? json(d) : json(nullptr);
}

}  // namespace

Result<json> parse_short_step(std::string_view line) {
  line = trim(line);
  const std::size_t space = line.find(' ');
  const std::string_view verb = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view{} : trim(line.substr(space + 1));
  const std::vector<std::string_view> words = split_white_space(rest);
  json out = json::object();
  if (verb == "keys" || verb == "type" || verb == "paste") {
    out["action"] = verb;
    out[verb == "keys" ? "keys" : "text"] = rest;
    return out;
  }
  if (verb == "wait") {
    const auto ms = words.empty() ? std::nullopt : read_number_word(words.front());
    if (!ms) return std::unexpected("\"wait\" needs a number of ms.");
    out["action"] = "wait";
    out["ms"] = rounded(*ms);
    return out;
  }
  if (verb == "move" || verb == "scroll" || verb == "drag") {
    const std::size_t count = verb == "move" ? 2 : verb == "scroll" ? 3 : 4;
    SORVEL_TRY(taken, take_numbers(words, verb, count));
    out["action"] = verb;
    out["x"] = coordinate(taken.numbers[0]);
    out["y"] = coordinate(taken.numbers[1]);
    if (verb == "scroll") out["steps"] = rounded(taken.numbers[2]);
    if (verb == "drag") {
      out["to_x"] = coordinate(taken.numbers[2]);
      out["to_y"] = coordinate(taken.numbers[3]);
      out["name"] = taken.rest;
    }
    return out;
  }
  if (verb == "click" || verb == "dclick" || verb == "rclick" || verb == "shift+click" ||
      verb == "ctrl+click") {
    out["action"] = "click";
    if (!words.empty() && read_number_word(words.front())) {
      SORVEL_TRY(taken, take_numbers(words, verb, 2));
      out["x"] = coordinate(taken.numbers[0]);
      out["y"] = coordinate(taken.numbers[1]);
      out["name"] = taken.rest;
    } else {
      out["name"] = rest;
    }
    if (verb == "dclick") out["times"] = 2;
    if (verb == "rclick") out["button"] = "right";
    if (verb == "shift+click") out["held"] = "shift";
    if (verb == "ctrl+click") out["held"] = "ctrl";
    return out;
  }
  return std::unexpected(
      fmt::format("A short step begins with keys, type, paste, click, dclick, rclick, shift+click, "
                  "ctrl+click, drag, move, "
                  "scroll or wait, not \"{}\".",
                  verb));
}

}  // namespace sorvel

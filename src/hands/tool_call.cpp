#include "hands/tool_call.h"

#include <fmt/format.h>

#include <charconv>

#include "hands/number_words.h"
#include "hands/tool_args.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

using nlohmann::json;

namespace {

const json* find_key(const json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<MonitorChoice> read_monitor(const json& args) {
  SORVEL_TRY(text, read_optional_text(args, "monitor"));
  if (!text) return MonitorChoice{};
  if (*text == "all") return MonitorChoice{MonitorChoice::Kind::All, 0};
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t number = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits || r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) {
    return fail("There is no such monitor. Use its number, or \"all\".");
  }
  return MonitorChoice{MonitorChoice::Kind::Number, number};
}

constexpr const char* kPlaceShape = "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area.";

Result<MeasurePlace> parse_point_or_area(const json& element) {
  const std::string_view text =
      element.is_string() ? std::string_view(element.get_ref<const std::string&>()) : "";
  std::vector<float> numbers;
  for (std::string_view word : split_white_space(text)) {
    const auto n = read_decimal_word(word);
    if (!n) return fail(kPlaceShape);
    numbers.push_back(to_float(*n));
  }
  for (float f : numbers) {
    if (!(f >= 0.0f && f <= 1.0f)) return fail("A point must be between 0 and 1.");
  }
  if (numbers.size() == 2) return MeasurePoint{numbers[0], numbers[1]};
  if (numbers.size() == 4 && numbers[0] < numbers[2] && numbers[1] < numbers[3]) {
    return MeasureArea{numbers[0], numbers[1], numbers[2], numbers[3]};
  }
  return fail(kPlaceShape);
}

Result<ToolRequest> parse_look(const json& args) {
  if (auto r = check_allowed_keys(args, "look", {"monitor", "size", "measure"})) return fail(*r);
  SORVEL_TRY(monitor, read_monitor(args));
  SORVEL_TRY(size, read_optional_whole_number(args, "size"));
  if (size && (*size < 256 || *size > 16384)) return fail("The size must be 256 or more.");
  const json* measure = find_key(args, "measure");
  if (measure == nullptr) {
    std::optional<std::uint32_t> kept;
    if (size) kept = static_cast<std::uint32_t>(*size);
    return request::Look{monitor, kept};
  }
  if (!measure->is_array() || measure->empty() || measure->size() > 40) {
    return fail("Give \"measure\" as a list of 1 to 40 places.");
  }
  if (monitor.kind == MonitorChoice::Kind::All) return fail("Measure on one monitor at a time.");
  request::Measure out{monitor, {}};
  for (const json& element : *measure) {
    SORVEL_TRY(place, parse_point_or_area(element));
    out.places.push_back(place);
  }
  return out;
}

Result<ToolRequest> parse_job(const json& args) {
  if (auto r = check_allowed_keys(args, "job", {"task", "folder"})) return fail(*r);
  SORVEL_TRY(task, read_text(args, "task"));
  if (trim(task).empty() || char_count(task) > 1000) return fail("Say the task in at most 1000 letters.");
  SORVEL_TRY(folder, read_optional_text(args, "folder"));
  return request::Job{std::move(task), std::move(folder)};
}

Result<ToolRequest> parse_draw(const json& args) {
  SORVEL_TRY(shape_word, read_text(args, "shape"));
  if (shape_word == "clear") {
    if (auto r = check_allowed_keys(args, "\"clear\"", {"shape", "picture"})) return fail(*r);
    return request::ClearDrawings{};
  }
  DrawShape shape;
  if (shape_word == "circle") {
    shape = DrawShape::Circle;
  } else if (shape_word == "box") {
    shape = DrawShape::Box;
  } else if (shape_word == "arrow") {
    shape = DrawShape::Arrow;
  } else if (shape_word == "words") {
    shape = DrawShape::Words;
  } else {
    return fail("There is no such shape.");
  }
  const std::string label = fmt::format("\"{}\"", shape_word);
  if (shape == DrawShape::Words) {
    if (auto r = check_allowed_keys(args, label, {"text", "shape", "picture", "x", "y"})) return fail(*r);
  } else if (auto r = check_allowed_keys(args, label, {"to_x", "to_y", "shape", "picture", "x", "y"})) {
    return fail(*r);
  }
  request::Draw out;
  out.shape = shape;
  SORVEL_TRY(from, read_point(args, "x", "y"));
  out.from = from;
  if (shape == DrawShape::Words) {
    SORVEL_TRY(text, read_text(args, "text"));
    const std::string_view trimmed = trim(text);
    if (trimmed.empty() || char_count(trimmed) > 200) return fail("Give 1 to 200 characters of text.");
    out.text = std::string(trimmed);
    out.to = from;
  } else {
    SORVEL_TRY(to, read_point(args, "to_x", "to_y"));
    if (to == from) return fail("The two points are the same.");
    out.to = to;
  }
  SORVEL_TRY(picture, read_picture_number(args));
  if (!picture) return fail("Say which picture the points belong to.");
  out.picture = *picture;
  return out;
}

bool has_words(std::string_view text) {
  return !split_words(text).empty();
}

Result<ToolRequest> parse_steps(const json& args) {
  if (auto r = check_allowed_keys(args, "\"steps\"", {"action", "picture", "steps", "reason"}))
    return fail(*r);
  SORVEL_TRY(picture, read_picture_number(args));
  const json* steps = find_key(args, "steps");
  if (steps == nullptr || !steps->is_array() || steps->empty() || steps->size() > 50) {
    return fail("Give \"steps\" as a list of 1 to 50 actions.");
  }
  request::Steps out{picture, {}};
  std::size_t number = 0;
  bool pointing = false;
  for (const json& element : *steps) {
    ++number;
    if (!element.is_string() && !element.is_object())
      return fail(fmt::format("Step {} is not an action.", number));
    auto step = parse_step(element);
    if (!step) return fail(fmt::format("Step {}: {}", number, step.error()));
    if (const Action* a = std::get_if<Action>(&step->action)) pointing |= needs_picture(*a);
    out.steps.push_back(std::move(*step));
  }
  if (!picture && pointing)
    return fail("Say which picture these were decided on. Look first if you have none.");
  return out;
}

Result<ToolRequest> parse_design(const json& args) {
  if (auto r = check_allowed_keys(args, "\"design\"", {"action", "name", "steps", "picture", "reason"})) {
    return fail(*r);
  }
  const json* steps = find_key(args, "steps");
  if (steps == nullptr || !steps->is_array() || steps->empty() || steps->size() > 40) {
    return fail("Give \"steps\" as a list of 1 to 40 short lines.");
  }
  request::Design out;
  std::size_t number = 0;
  for (const json& element : *steps) {
    ++number;
    auto part = parse_drawing(element);
    if (!part) return fail(fmt::format("Part {}: {}", number, part.error()));
    out.parts.push_back(std::move(*part));
  }
  SORVEL_TRY(name, read_optional_text(args, "name"));
  if (name) out.name = std::string(trim(*name));
  return out;
}

// The members with their plain values; a list or an object stands as an
// empty one of its kind. Every click key takes a plain value, so the call
// reads the same and nothing nested is copied, a stack frame a level.
json shallow_copy(const json& args) {
  json out = json::object();
  for (const auto& [key, value] : args.items()) out[key] = value.is_structured() ? json(value.type()) : value;
  return out;
}

Result<ToolRequest> parse_act(const json& args) {
  SORVEL_TRY(word, read_text(args, "action"));
  if (word == "steps") return parse_steps(args);
  if (word == "design") return parse_design(args);
  const bool short_click =
      word == "shift+click" || word == "ctrl+click" || word == "rclick" || word == "dclick";
  // The short click words are spelled out on a copy, so the caller's value
  // stays as it was.
  json spelled;
  if (short_click) {
    spelled = shallow_copy(args);
    if (word == "shift+click") spelled["held"] = "shift";
    if (word == "ctrl+click") spelled["held"] = "ctrl";
    if (word == "rclick") spelled["button"] = "right";
    if (word == "dclick") spelled["times"] = 2;
    spelled["action"] = "click";
    word = "click";
  }
  const json& given = short_click ? spelled : args;
  SORVEL_TRY(picture, read_picture_number(given));
  SORVEL_TRY(parsed, parse_action(given, word, "picture"));
  if (!picture && needs_picture(parsed.action)) {
    return fail("Say which picture this was decided on. Look first if you have none.");
  }
  return request::Act{picture, std::move(parsed.action), std::move(parsed.reason)};
}

}  // namespace

Result<Step> parse_step(const json& element) {
  // A short line becomes its object; an object is read where it stands.
  json from_line;
  if (element.is_string()) {
    SORVEL_TRY(line, parse_short_step(element.get_ref<const std::string&>()));
    from_line = std::move(line);
  }
  const json& object = element.is_string() ? from_line : element;
  if (!object.is_object()) return fail("There is no such action.");
  SORVEL_TRY(word, read_text(object, "action"));
  if (word == "steps") return fail("steps cannot hold steps.");
  SORVEL_TRY(expect_text, read_optional_text(object, "expect"));
  std::optional<std::string> expect;
  if (expect_text) {
    const std::string_view trimmed = trim(*expect_text);
    if (!has_words(trimmed)) return fail("\"expect\" needs words or numbers.");
    if (char_count(trimmed) > 120) return fail("\"expect\" is at most 120 characters.");
    expect = std::string(trimmed);
  }
  if (word == "click" && find_key(object, "x") == nullptr && find_key(object, "y") == nullptr) {
    if (auto r = check_allowed_keys(object, "a click by name",
                                    {"action", "name", "button", "times", "reason", "expect"})) {
      return fail(*r);
    }
    auto name = read_text(object, "name");
    if (!name || !has_words(*name)) return fail("Say what you are clicking, in \"name\".");
    SORVEL_TRY(button, read_button(object));
    SORVEL_TRY(times, read_optional_whole_number(object, "times"));
    const std::int64_t count = times.value_or(1);
    const auto times8 = static_cast<std::uint8_t>(count < 0 || count > 255 ? 0 : count);
    const Action probe = action::Click{ScreenPoint{0.5f, 0.5f}, button, times8, {}, *name};
    if (auto refusal = check_action(probe)) return fail(*refusal);
    SORVEL_TRY(reason, read_optional_text(object, "reason"));
    return Step{ClickByName{std::move(*name), button, times8}, std::move(expect), reason.value_or("")};
  }
  SORVEL_TRY(parsed, parse_action(object, word, "expect"));
  return Step{std::move(parsed.action), std::move(expect), std::move(parsed.reason)};
}

Result<ToolRequest> parse_tool_call(std::string_view name, const json& arguments) {
  static const json kEmpty = json::object();
  if (!arguments.is_null() && !arguments.is_object())
    return fail("Send the parts of the request as one object.");
  const json& args = arguments.is_null() ? kEmpty : arguments;
  if (name == "status" || name == "stop") {
    if (auto r = check_allowed_keys(args, name, {})) return fail(*r);
    if (name == "status") return request::Status{};
    return request::Stop{};
  }
  if (name == "look") return parse_look(args);
  if (name == "job") return parse_job(args);
  if (name == "draw") return parse_draw(args);
  if (name == "act") return parse_act(args);
  return fail("There is no such tool.");
}

}  // namespace sorvel

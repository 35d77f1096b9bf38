#pragma once
// A tool call from a brain, an outside assistant or a replayed routine, read
// into one checked request, or one sentence telling the model what to send
// instead. Nothing here touches the screen or keeps state.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "act/action.h"
#include "hands/page_language.h"
#include "result.h"

namespace sorvel {

struct MonitorChoice {
  enum class Kind : std::uint8_t { Front, Number, All };
  Kind kind = Kind::Front;
  std::uint64_t number = 0;  // Number
  bool operator==(const MonitorChoice&) const = default;
};

struct MeasurePoint {
  float x = 0, y = 0;
  bool operator==(const MeasurePoint&) const = default;
};
struct MeasureArea {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const MeasureArea&) const = default;
};
using MeasurePlace = std::variant<MeasurePoint, MeasureArea>;

enum class DrawShape : std::uint8_t { Circle, Box, Arrow, Words };

struct ClickByName {
  std::string name;
  MouseButton button = MouseButton::Left;
  std::uint8_t times = 1;
  bool operator==(const ClickByName&) const = default;
};

using StepAction = std::variant<Action, ClickByName>;

struct Step {
  StepAction action;
  std::optional<std::string> expect;
  std::string reason;
  bool operator==(const Step&) const = default;
};

namespace request {
struct Look {
  MonitorChoice monitor;
  std::optional<std::uint32_t> size;
  bool operator==(const Look&) const = default;
};
struct Measure {
  MonitorChoice monitor;
  std::vector<MeasurePlace> places;
  bool operator==(const Measure&) const = default;
};
struct Act {
  std::optional<std::uint64_t> picture;
  Action action;
  std::string reason;
  bool operator==(const Act&) const = default;
};
struct Steps {
  std::optional<std::uint64_t> picture;
  std::vector<Step> steps;
  bool operator==(const Steps&) const = default;
};
struct Design {
  std::string name;
  std::vector<DrawingPart> parts;
  bool operator==(const Design&) const = default;
};
struct Draw {
  DrawShape shape = DrawShape::Circle;
  std::uint64_t picture = 0;
  ScreenPoint from, to;
  std::string text;
  bool operator==(const Draw&) const = default;
};
struct ClearDrawings {
  bool operator==(const ClearDrawings&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};
struct Job {
  std::string task;
  std::optional<std::string> folder;
  bool operator==(const Job&) const = default;
};
}  // namespace request

using ToolRequest =
    std::variant<request::Look, request::Measure, request::Act, request::Steps, request::Design,
                 request::Draw, request::ClearDrawings, request::Status, request::Stop, request::Job>;

Result<ToolRequest> parse_tool_call(std::string_view name, const nlohmann::json& arguments);

// One entry of a steps list, a short line or an object.
Result<Step> parse_step(const nlohmann::json& element);

}  // namespace sorvel

#include "hands/tool_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hands/tool_args.h"

namespace sorvel {
namespace {

using nlohmann::json;
using K = Key::Kind;

std::string sentence_of(std::string_view tool, const json& args) {
  auto r = parse_tool_call(tool, args);
  return r ? std::string("(accepted)") : r.error();
}

struct RefusalCase {
  std::string tool;
  std::string args;  // JSON text
  std::string sentence;
};

// Every refusal with the input that meets it first.
TEST(ParseToolCall, RefusesWithTheFirstSentence) {
  const std::vector<RefusalCase> cases = {
      {"look", "[1]", "Send the parts of the request as one object."},
      {"nope", "7", "Send the parts of the request as one object."},
      {"Look", "{}", "There is no such tool."},
      {"status", R"({"x": 1})", "\"x\" does not belong to status."},
      {"stop", R"({"b": 1, "a": 2})", "\"a\" does not belong to stop."},
      {"look", R"({"zoom": 2})", "\"zoom\" does not belong to look."},
      {"look", R"({"abcdefghijabcdefghijabcdefghijabcdefghijXYZ": 1})",
       "\"abcdefghijabcdefghijabcdefghijabcdefghij\" does not belong to look."},
      {"look", R"({"monitor": 2})", "Give \"monitor\" as text."},
      {"look", R"({"monitor": " 1"})", "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"monitor": "-1"})", "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"monitor": "1.0"})", "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"monitor": "All"})", "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"monitor": ""})", "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"monitor": "18446744073709551616"})",
       "There is no such monitor. Use its number, or \"all\"."},
      {"look", R"({"size": 20000})", "The size must be 256 or more."},
      {"look", R"({"size": 255})", "The size must be 256 or more."},
      {"look", R"({"size": 1.5})", "Give \"size\" as a whole number."},
      {"look", R"({"size": 1e12})", "Give \"size\" as a whole number."},
      {"look", R"({"size": 9223372036854775808})", "Give \"size\" as a whole number."},
      {"look", R"({"size": "512"})", "Give \"size\" as a whole number."},
      {"look", R"({"measure": []})", "Give \"measure\" as a list of 1 to 40 places."},
      {"look", R"({"measure": "0.5 0.5"})", "Give \"measure\" as a list of 1 to 40 places."},
      {"look", R"({"measure": ["0.5 0.5"], "monitor": "all"})", "Measure on one monitor at a time."},
      {"look", R"({"measure": ["0.4 0.2 0.1 0.5"]})",
       "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area."},
      {"look", R"({"measure": ["0.5"]})",
       "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area."},
      {"look", R"({"measure": [5]})", "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area."},
      {"look", R"({"measure": ["0.5 half"]})",
       "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area."},
      {"look", R"({"measure": ["0.5 1.5"]})", "A point must be between 0 and 1."},
      {"look", R"({"measure": ["nan 0.5"]})",
       "Measure takes \"x y\" for a point, or \"x y to_x to_y\" for an area."},
      {"look", R"({"measure": ["1e40 0.5"]})", "A point must be between 0 and 1."},
      {"look", R"({"measure": ["0.5 1.00000001"]})", "(accepted)"},
      {"job", R"({"task": "   "})", "Say the task in at most 1000 letters."},
      {"job", R"({})", "Give \"task\" as text."},
      {"job", R"({"task": "a", "folder": 3})", "Give \"folder\" as text."},
      {"job", R"({"task": "a", "where": 3})", "\"where\" does not belong to job."},
      {"draw", R"({"shape": "star"})", "There is no such shape."},
      {"draw", R"({"shape": 1})", "Give \"shape\" as text."},
      {"draw", R"({"shape": "box", "text": "a"})", "\"text\" does not belong to \"box\"."},
      {"draw", R"({"shape": "words", "to_x": 1})", "\"to_x\" does not belong to \"words\"."},
      {"draw", R"({"shape": "clear", "x": 1})", "\"x\" does not belong to \"clear\"."},
      {"draw", R"({"shape": "box", "x": 0.2, "y": 0.2, "to_x": 0.2, "to_y": 0.2, "picture": 1})",
       "The two points are the same."},
      {"draw", R"({"shape": "box", "x": 0.2, "y": 0.2, "to_x": 0.3, "to_y": 0.2})",
       "Say which picture the points belong to."},
      {"draw", R"({"shape": "words", "x": 0.5, "y": 0.5, "text": "  ", "picture": 1})",
       "Give 1 to 200 characters of text."},
      {"draw", R"({"shape": "arrow", "y": 0.5})", "Give \"x\" as a number."},
      {"draw", R"({"shape": "arrow", "x": 0.5, "y": 1.2, "to_x": 0.1, "to_y": 0.1, "picture": 1})",
       "A point must be between 0 and 1."},
      {"act", R"({})", "Give \"action\" as text."},
      {"act", R"({"action": "Click"})", "There is no such action."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK"})",
       "Say which picture this was decided on. Look first if you have none."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "picture": -1})",
       "There is no such picture."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "picture": 1.5})",
       "Give \"picture\" as a whole number."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "expect": "x", "picture": 1})",
       "\"expect\" does not belong to \"click\"."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "picture": 1})",
       "Say what you are clicking, in \"name\"."},
      {"act", R"({"action": "click", "x": 1.0000001, "y": 0.5, "name": "OK", "picture": 1})",
       "A point must be between 0 and 1."},
      {"act", R"({"action": "click", "x": 0.5, "y": "0.5", "name": "OK", "picture": 1})",
       "Give \"y\" as a number."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "times": 300, "picture": 1})",
       "Click 1, 2 or 3 times."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "held": "alt", "picture": 1})",
       "Only Shift and Ctrl can be held for a click."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "held": "hyper", "picture": 1})",
       "There is no key \"hyper\"."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "button": "both", "picture": 1})",
       "The button is left, right or middle."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "button": 1, "picture": 1})",
       "Give \"button\" as text."},
      {"act", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "OK", "reason": 5, "picture": 1})",
       "Give \"reason\" as text."},
      {"act", R"({"action": "drag", "x": 0.5, "y": 0.5, "to_x": 0.1, "to_y": 0.1, "picture": 1})",
       "Say what you are clicking, in \"name\"."},
      {"act", R"({"action": "scroll", "x": 0.5, "y": 0.5, "steps": 5000000000, "picture": 1})",
       "Scroll at most 100 steps."},
      {"act", R"({"action": "scroll", "x": 0.5, "y": 0.5, "steps": 0, "picture": 1})",
       "Scroll at least 1 step."},
      {"act", R"({"action": "scroll", "x": 0.5, "y": 0.5, "steps": 1.5, "picture": 1})",
       "Give \"steps\" as a whole number."},
      {"act", R"({"action": "wait", "ms": -1})", "Wait at most 60 seconds."},
      {"act", R"({"action": "wait"})", "Give \"ms\" as a whole number."},
      {"act", R"({"action": "keys", "keys": ""})", "No key was named."},
      {"act", R"({"action": "type", "text": ""})", "There is no text to type."},
      {"act", R"({"action": "website", "target": "ftp://a.b"})",
       "Only http and https websites can be opened."},
      {"act", R"({"action": "app", "target": " notepad"})", "That is not a name or address I can open."},
      {"act", R"({"action": "show"})", "Give \"window\" as text."},
      {"act", R"({"action": "steps"})", "Give \"steps\" as a list of 1 to 50 actions."},
      {"act", R"({"action": "steps", "steps": []})", "Give \"steps\" as a list of 1 to 50 actions."},
      {"act", R"({"action": "steps", "steps": [7]})", "Step 1 is not an action."},
      {"act", R"({"action": "steps", "steps": ["keys a", null]})", "Step 2 is not an action."},
      {"act", R"({"action": "steps", "name": "x", "steps": ["keys a"]})",
       "\"name\" does not belong to \"steps\"."},
      {"act", R"({"action": "steps", "steps": [{"action": "click", "name": "Save", "held": "shift"}]})",
       "Step 1: \"held\" does not belong to a click by name."},
      {"act", R"({"action": "steps", "steps": ["shift+click Line 17"]})",
       "Step 1: \"held\" does not belong to a click by name."},
      {"act", R"({"action": "steps", "steps": [{"action": "rclick", "x": 0.5, "y": 0.5, "name": "a"}]})",
       "Step 1: There is no such action."},
      {"act", R"({"action": "steps", "steps": [{"action": "steps", "steps": []}]})",
       "Step 1: steps cannot hold steps."},
      {"act", R"({"action": "steps", "steps": [{"action": "keys", "keys": "a", "expect": "   "}]})",
       "Step 1: \"expect\" needs words or numbers."},
      {"act", R"({"action": "steps", "steps": [{"action": "keys", "keys": "a", "expect": "!?"}]})",
       "Step 1: \"expect\" needs words or numbers."},
      {"act", R"({"action": "steps", "steps": [{"action": "click", "name": "  "}]})",
       "Step 1: Say what you are clicking, in \"name\"."},
      {"act", R"({"action": "steps", "steps": [{"action": "click", "name": "Save", "times": 4}]})",
       "Step 1: Click 1, 2 or 3 times."},
      {"act", R"({"action": "steps", "steps": ["keys a", "click 0.5 0.5 OK"]})",
       "Say which picture these were decided on. Look first if you have none."},
      {"act", R"({"action": "steps", "steps": ["click 0.5 0.3"], "picture": 2})",
       "Step 1: Say what you are clicking."},
      {"act", R"({"action": "steps", "steps": ["Click 0.5 0.5 OK"]})",
       "Step 1: A short step begins with keys, type, paste, click, dclick, rclick, shift+click, ctrl+click, "
       "drag, "
       "move, scroll or wait, not \"Click\"."},
      {"act", R"({"action": "steps", "steps": ["move 0.5"]})", "Step 1: \"move\" needs 2 numbers first."},
      {"act", R"({"action": "steps", "steps": ["click 0.5 left"]})",
       "Step 1: \"click\" needs 2 numbers first."},
      {"act", R"({"action": "steps", "steps": ["wait soon"]})", "Step 1: \"wait\" needs a number of ms."},
      {"act", R"({"action": "steps", "steps": ["move inf 0.5"], "picture": 1})",
       "Step 1: Give \"x\" as a number."},
      {"act", R"({"action": "steps", "steps": ["keys"]})", "Step 1: No key was named."},
      {"act", R"({"action": "design"})", "Give \"steps\" as a list of 1 to 40 short lines."},
      {"act", R"({"action": "design", "steps": ["page 0 0 10 10 #FFFFFF", 12]})",
       "Part 2: it is not a short line."},
      {"act", R"({"action": "design", "expect": "x", "steps": ["page 0 0 10 10 #FFFFFF"]})",
       "\"expect\" does not belong to \"design\"."},
      {"act", R"({"action": "design", "name": 5, "steps": ["page 0 0 10 10 #FFFFFF"]})",
       "Give \"name\" as text."},
  };
  for (const auto& c : cases) {
    const json args = json::parse(c.args);
    EXPECT_EQ(sentence_of(c.tool, args), c.sentence) << c.tool << " " << c.args;
  }
}

TEST(ParseToolCall, LongListsAndTexts) {
  json places = json::array();
  for (int i = 0; i < 41; ++i) places.push_back("0.5 0.5");
  EXPECT_EQ(sentence_of("look", {{"measure", places}}), "Give \"measure\" as a list of 1 to 40 places.");
  places.erase(places.begin());
  EXPECT_EQ(sentence_of("look", {{"measure", places}}), "(accepted)");
  json steps = json::array();
  for (int i = 0; i < 51; ++i) steps.push_back("keys a");
  EXPECT_EQ(sentence_of("act", {{"action", "steps"}, {"steps", steps}}),
            "Give \"steps\" as a list of 1 to 50 actions.");
  steps.erase(steps.begin());
  EXPECT_EQ(sentence_of("act", {{"action", "steps"}, {"steps", steps}}), "(accepted)");
  const json expect_121 = {{"action", "keys"}, {"keys", "a"}, {"expect", "  " + std::string(121, 'e') + " "}};
  EXPECT_EQ(sentence_of("act", {{"action", "steps"}, {"steps", {expect_121}}}),
            "Step 1: \"expect\" is at most 120 characters.");
  EXPECT_EQ(sentence_of("job", {{"task", std::string(1001, 'a')}}), "Say the task in at most 1000 letters.");
  std::string thousand_bengali;
  for (int i = 0; i < 1000; ++i) thousand_bengali += "\u0995";
  EXPECT_EQ(sentence_of("job", {{"task", thousand_bengali}}), "(accepted)");
  EXPECT_EQ(
      sentence_of(
          "draw",
          {{"shape", "words"}, {"x", 0.5}, {"y", 0.5}, {"text", std::string(201, 'w')}, {"picture", 1}}),
      "Give 1 to 200 characters of text.");
  json parts = json::array();
  for (int i = 0; i < 41; ++i) parts.push_back("box 0 0 1 1 #000000");
  EXPECT_EQ(sentence_of("act", {{"action", "design"}, {"steps", parts}}),
            "Give \"steps\" as a list of 1 to 40 short lines.");
}

template <class T>
T accepted(std::string_view tool, const std::string& args) {
  auto r = parse_tool_call(tool, json::parse(args));
  EXPECT_TRUE(r.has_value()) << args << ": " << (r ? "" : r.error());
  if (!r) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*r)) << args;
  return std::holds_alternative<T>(*r) ? std::get<T>(*r) : T{};
}

TEST(ParseToolCall, BuildsEachRequest) {
  EXPECT_EQ(parse_tool_call("status", nullptr), ToolRequest{request::Status{}});
  EXPECT_EQ(parse_tool_call("stop", json::object()), ToolRequest{request::Stop{}});

  auto look = accepted<request::Look>("look", R"({"monitor": "2", "size": 1568.0})");
  EXPECT_EQ(look.monitor, (MonitorChoice{MonitorChoice::Kind::Number, 2}));
  EXPECT_EQ(look.size, 1568u);
  EXPECT_EQ(accepted<request::Look>("look", R"({"monitor": "0"})").monitor.number, 0u);
  EXPECT_EQ(accepted<request::Look>("look", R"({"monitor": "+18446744073709551615"})").monitor.number,
            18446744073709551615u);
  EXPECT_EQ(accepted<request::Look>("look", R"({"monitor": null, "size": null})"), request::Look{});
  EXPECT_EQ(accepted<request::Look>("look", R"({"monitor": "all"})").monitor.kind, MonitorChoice::Kind::All);

  auto measure =
      accepted<request::Measure>("look", R"({"measure": ["0.5 0.5", " 0.1\t0.2 0.4 0.5 "], "size": 300})");
  ASSERT_EQ(measure.places.size(), 2u);
  EXPECT_EQ(measure.places[0], MeasurePlace(MeasurePoint{0.5f, 0.5f}));
  EXPECT_EQ(measure.places[1], MeasurePlace(MeasureArea{0.1f, 0.2f, 0.4f, 0.5f}));

  auto job = accepted<request::Job>("job", R"({"task": "Sort", "folder": ""})");
  EXPECT_EQ(job.task, "Sort");
  EXPECT_EQ(job.folder, "");
  EXPECT_FALSE(accepted<request::Job>("job", R"({"task": " Sort "})").folder);

  auto words = accepted<request::Draw>(
      "draw", R"({"shape": "words", "x": 0.5, "y": 0.5, "text": " hi ", "picture": 1})");
  EXPECT_EQ(words.text, "hi");
  EXPECT_EQ(words.to, words.from);
  EXPECT_EQ(words.shape, DrawShape::Words);
  auto box = accepted<request::Draw>(
      "draw", R"({"shape": "box", "x": 0, "y": 0, "to_x": 1, "to_y": 1, "picture": 9})");
  EXPECT_EQ(box.to, (ScreenPoint{1, 1}));
  EXPECT_EQ(box.picture, 9u);
  EXPECT_TRUE(box.text.empty());
  accepted<request::ClearDrawings>("draw", R"({"shape": "clear", "picture": "x"})");

  auto right = accepted<request::Act>(
      "act", R"({"action": "rclick", "x": 0.5, "y": 0.5, "name": "File", "button": "left", "picture": 3})");
  EXPECT_EQ(right.picture, 3u);
  EXPECT_EQ(right.action, Action(action::Click{{0.5f, 0.5f}, MouseButton::Right, 1, {}, "File"}));
  auto shift = accepted<request::Act>(
      "act",
      R"({"action": "shift+click", "x": 0.5, "y": 0.5, "name": "Line", "held": "ctrl", "picture": 3})");
  EXPECT_EQ(std::get<action::Click>(shift.action).held, (KeyChord{Key::of(K::Shift)}));
  auto dclick =
      accepted<request::Act>("act", R"({"action": "dclick", "x": 0.5, "y": 0.5, "name": "a", "picture": 0})");
  EXPECT_EQ(std::get<action::Click>(dclick.action).times, 2);
  auto twice = accepted<request::Act>(
      "act",
      R"({"action": "click", "x": 0.5, "y": 0.5, "name": "a", "times": 2.0, "held": "", "picture": 0})");
  EXPECT_EQ(std::get<action::Click>(twice.action).times, 2);
  EXPECT_TRUE(std::get<action::Click>(twice.action).held.empty());

  auto keys = accepted<request::Act>(
      "act", R"({"action": "keys", "keys": "ctrl+l", "reason": "to the address bar"})");
  EXPECT_FALSE(keys.picture);
  EXPECT_EQ(keys.action, Action(action::Keys{"ctrl+l"}));
  EXPECT_EQ(keys.reason, "to the address bar");
  auto site = accepted<request::Act>("act", R"({"action": "website", "target": "  https://a.b/x y  "})");
  EXPECT_EQ(site.action, Action(action::Open{{OpenTarget::Kind::Website, "https://a.b/x%20y"}}));
  auto wait = accepted<request::Act>("act", R"({"action": "wait", "ms": 0, "reason": null})");
  EXPECT_EQ(wait.action, Action(action::Wait{0}));
  auto close = accepted<request::Act>("act", R"({"action": "close", "window": "1234"})");
  EXPECT_EQ(close.action, Action(action::Window{WindowAction::Close, "1234"}));

  auto by_name = accepted<request::Steps>(
      "act", R"({"action": "steps", "steps": [{"action": "click", "name": "Save"}]})");
  ASSERT_EQ(by_name.steps.size(), 1u);
  EXPECT_EQ(by_name.steps[0].action, StepAction(ClickByName{"Save", MouseButton::Left, 1}));
  auto lines = accepted<request::Steps>(
      "act",
      R"({"action": "steps", "reason": "r", "steps": ["dclick Layer", "rclick canvas", {"action": "keys", "keys": "a", "expect": "  Saved  "}]})");
  EXPECT_EQ(lines.steps[0].action, StepAction(ClickByName{"Layer", MouseButton::Left, 2}));
  EXPECT_EQ(lines.steps[1].action, StepAction(ClickByName{"canvas", MouseButton::Right, 1}));
  EXPECT_EQ(lines.steps[2].expect, "Saved");

  auto design = accepted<request::Design>(
      "act",
      R"({"action": "design", "name": "  Sidebar ", "picture": 4, "reason": "r", "steps": ["page 0 0 800 600 #FFFFFF"]})");
  EXPECT_EQ(design.name, "Sidebar");
  EXPECT_EQ(design.parts.size(), 1u);
}

TEST(ParseToolCall, LeavesTheCallersArgumentsAlone) {
  const json args = json::parse(R"({"action": "rclick", "x": 0.5, "y": 0.5, "name": "File", "picture": 3})");
  const json copy = args;
  ASSERT_TRUE(parse_tool_call("act", args));
  EXPECT_EQ(args, copy);
}

// The outside callers refuse lines nested deeper than 64, but the parser
// must not copy what it reads either: a copy recurses once a level.
TEST(ParseToolCall, ReadsDeeplyNestedValuesWithoutCopyingThem) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"action": "click", "y": 0.5, "name": "File", "x": )" + deep + "}", "Give \"x\" as a number."},
      {R"({"action": "rclick", "y": 0.5, "name": "File", "x": )" + deep + "}", "Give \"x\" as a number."},
      {R"({"action": "dclick", "x": 0.5, "y": 0.5, "name": )" + deep + "}",
       "Say what you are clicking, in \"name\"."},
      {R"({"action": "steps", "steps": [{"action": "type", "text": )" + deep + "}]}",
       "Step 1: Give \"text\" as text."},
      {R"({"action": "steps", "steps": [{"action": "click", "name": )" + deep + "}]}",
       "Step 1: Say what you are clicking, in \"name\"."},
  };
  for (const auto& [args, sentence] : cases) {
    SCOPED_TRACE(sentence);
    EXPECT_EQ(sentence_of("act", json::parse(args)), sentence);
  }
}

// A short line and the object it stands for give the same step or the same sentence.
TEST(ParseShortStep, MatchesTheObjectForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"keys l", R"({"action": "keys", "keys": "l"})"},
      {"type   two  spaces  ", R"({"action": "type", "text": "two  spaces"})"},
      {"paste x", R"({"action": "paste", "text": "x"})"},
      {"wait 199.5", R"({"action": "wait", "ms": 200})"},
      {"wait -0.4 later", R"({"action": "wait", "ms": 0})"},
      {"move 0.5 0.5 extra words", R"({"action": "move", "x": 0.5, "y": 0.5})"},
      {"scroll 0.5 0.5 -2.5", R"({"action": "scroll", "x": 0.5, "y": 0.5, "steps": -3})"},
      {"drag 0.1 0.2 0.3 0.4 the   slider",
       R"({"action": "drag", "x": 0.1, "y": 0.2, "to_x": 0.3, "to_y": 0.4, "name": "the slider"})"},
      {"click 0.512 0.300 canvas", R"({"action": "click", "x": 0.512, "y": 0.3, "name": "canvas"})"},
      {"click Save as", R"({"action": "click", "name": "Save as"})"},
      {"dclick 0.5 0.3 Layer", R"({"action": "click", "x": 0.5, "y": 0.3, "name": "Layer", "times": 2})"},
      {"rclick 0.5 0.3 canvas",
       R"({"action": "click", "x": 0.5, "y": 0.3, "name": "canvas", "button": "right"})"},
      {"shift+click 0.045 0.665 Line 17",
       R"({"action": "click", "x": 0.045, "y": 0.665, "name": "Line 17", "held": "shift"})"},
      {"ctrl+click 0.5 0.5 a", R"({"action": "click", "x": 0.5, "y": 0.5, "name": "a", "held": "ctrl"})"},
      {"click 0.5 0.3", R"({"action": "click", "x": 0.5, "y": 0.3, "name": ""})"},
      {"keys", R"({"action": "keys", "keys": ""})"},
      {"  wait 1e3 ", R"({"action": "wait", "ms": 1000})"},
      {"wait 1e400", R"({"action": "wait", "ms": 9223372036854775807})"},
      {"scroll 0.5 0.5 nan", R"({"action": "scroll", "x": 0.5, "y": 0.5, "steps": 0})"},
  };
  for (const auto& [line, object] : cases) {
    const auto from_line = parse_step(json(line));
    const auto from_object = parse_step(json::parse(object));
    ASSERT_EQ(from_line.has_value(), from_object.has_value()) << line;
    if (from_line) {
      EXPECT_EQ(*from_line, *from_object) << line;
    } else {
      EXPECT_EQ(from_line.error(), from_object.error()) << line;
    }
  }
  const auto wait = parse_step(json("wait 199.5"));
  ASSERT_TRUE(wait);
  EXPECT_EQ(std::get<Action>(wait->action), Action(action::Wait{200}));
}

TEST(ParseShortStep, ObjectsItBuilds) {
  EXPECT_EQ(*parse_short_step("move nan 0.5"), json::parse(R"({"action": "move", "x": null, "y": 0.5})"));
  EXPECT_EQ(parse_short_step("").error(),
            "A short step begins with keys, type, paste, click, dclick, rclick, shift+click, ctrl+click, "
            "drag, move, "
            "scroll or wait, not \"\".");
  EXPECT_EQ(parse_short_step("drag 0.1 0.2 0.3").error(), "\"drag\" needs 4 numbers first.");
  EXPECT_EQ(*parse_short_step("click"), json::parse(R"({"action": "click", "name": ""})"));
}

TEST(WholeNumber, Boundaries) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"1568.0", 1568},
      {"-3", -3},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1e12", std::nullopt},
      {"999999999.0", 999999999},
      {"1e9", std::nullopt},
      {"-0.0", 0},
      {"\"1\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(whole_number(json::parse(text)), want) << text;
}

}  // namespace
}  // namespace sorvel

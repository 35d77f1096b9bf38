#include "hands/captions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode.h"

namespace sorvel {
namespace {

using K = Key::Kind;

TEST(Captions, FramesAndNumbering) {
  const StepCounter one{true, 1, 1};
  const StepCounter second{true, 2, 5};
  const StepCounter off{false, 2, 5};
  EXPECT_EQ(working_caption(one, "Clicking \"OK\""), "Clicking \"OK\"\u2026");
  EXPECT_EQ(working_caption(off, "Typing"), "Typing\u2026");
  EXPECT_EQ(done_caption(second, "Clicked \"OK\""), "\u2713 2/5 Clicked \"OK\"");
  EXPECT_EQ(waiting_for_caption(second, " Saved\n file "), "2/5 Waiting for \"Saved file\"\u2026");
  const std::string long_sentence(200, 'x');
  EXPECT_EQ(failed_caption(one, long_sentence), "\u2717 " + std::string(90, 'x') + "\u2026");
  EXPECT_EQ(failed_caption(second, "  It   failed. "), "\u2717 2/5 It failed.");
}

TEST(QuotedName, FoldsAndCutsCharacters) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\u0995";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Save\n  as", "\"Save as\""},
      {"   ", "\"\""},
      {forty, "\"" + forty + "\""},
      {forty + "x", "\"" + forty + "\u2026\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(quoted_name(text), want);
  EXPECT_EQ(char_count(quoted_name(forty + "x")), 43u);
}

TEST(SiteName, HostWithoutWww) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://www.example.com/a/b?q=1", "\"example.com\""},
      {"example.org#top", "\"example.org\""},
      {"www.", "\"www.\""},
      {"https://www./x", "\"https://www./x\""},
      {"http://", "\"http://\""},
      {"https://localhost:8080/x", "\"localhost:8080\""},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(site_name(address), want) << address;
}

TEST(SvgStepLabels, NewestCompleteGroupId) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(<svg><g id="top_bar"></g><g id="side_menu"></g></svg>)", "side menu"},
      {R"(<svg><g id="top_bar"></g><g id="side_me)", "top bar"},
      {R"(<svg><g id="top_bar"></g><g id="--!"></g>)", "top bar"},
      {R"({"text": "<svg><g id=\"card_row\"><rect/></g>"})", "card row"},
      {R"(<svg><g id=plain></g>)", std::nullopt},
      {R"(<svg><rect/></svg>)", std::nullopt},
      {R"(<g id="abcdefghij_abcdefghij_abcdefghij_more">)", "abcdefghij abcdefghij abcdef"},
      {"<g id=\"\u09ac\u09be\u0982\u09b2\u09be-\u09b6\u09bf\u09b0\u09cb\u09a8\u09be\u09ae\">",
       "\u09ac\u09be\u0982\u09b2\u09be \u09b6\u09bf\u09b0\u09cb\u09a8\u09be\u09ae"},
      {"", std::nullopt},
  };
  for (const auto& [svg, want] : cases) EXPECT_EQ(svg_step_labels(svg), want) << svg;
}

TEST(ActionCaption, TheImperativeLabels) {
  const std::optional<std::string> none;
  const std::optional<std::string> title = std::string("Report - Word");
  struct Case {
    Action action;
    std::optional<std::string> title;
    std::string label;
  };
  const std::vector<Case> cases = {
      {action::Look{}, none, "Look at the screen"},
      {action::Move{{0.5f, 0.5f}}, none, "Move the pointer here"},
      {action::Click{{0.5f, 0.5f}, MouseButton::Right, 1, {Key::of(K::Shift)}, "File"}, none,
       "Shift+Right-click \"File\""},
      {action::Click{{0.5f, 0.5f}, MouseButton::Left, 2, {}, "Layer"}, none, "Double-click \"Layer\""},
      {action::Click{{0.5f, 0.5f}, MouseButton::Left, 3, {Key::of(K::Ctrl), Key::of(K::Shift)}, "Row"}, none,
       "Ctrl+Shift+Triple-click \"Row\""},
      {action::Click{{0.5f, 0.5f}, MouseButton::Middle, 1, {}, "Tab"}, none, "Middle-click \"Tab\""},
      {action::Drag{{0, 0}, {1, 1}, "slider"}, none, "Drag \"slider\""},
      {action::Scroll{{0.5f, 0.5f}, -3}, none, "Scroll down here"},
      {action::Scroll{{0.5f, 0.5f}, 3}, none, "Scroll up here"},
      {action::Keys{"ctrl+shift+alt+win+f12+pagedown+pageup+xyz"}, none,
       "Press ctrl+shift+alt+win+f12+pagedown+pageup+x"},
      {action::Type{"hello"}, none, "Type \"hello\""},
      {action::Paste{"one line\n"}, none, "Type \"one line\""},
      {action::Paste{"first\nsecond\n"}, none, "Type these 2 lines, starting \"first second\""},
      {action::Wait{5}, none, "Wait a moment"},
      {action::Open{{OpenTarget::Kind::Website, "https://www.example.com/x"}}, none, "Open \"example.com\""},
      {action::Open{{OpenTarget::Kind::App, "Notepad"}}, none, "Open \"Notepad\""},
      {action::Open{{OpenTarget::Kind::Entry, "Microsoft.Mail!App"}}, none,
       "Open the app from the Start menu"},
      {action::Window{WindowAction::Show, "1"}, title, "Switch to \"Report - Word\""},
      {action::Window{WindowAction::Minimize, "1"}, none, "Minimize the window"},
      {action::Window{WindowAction::Maximize, "1"}, title, "Maximize \"Report - Word\""},
      {action::Window{WindowAction::Close, "1"}, none, "Close the window"},
      {action::Window{WindowAction::Close, "1"}, title, "Close \"Report - Word\""},
  };
  for (const auto& c : cases) EXPECT_EQ(action_caption(c.action, c.title), c.label) << action_text(c.action);
}

TEST(ProgressCaption, PresentAndPast) {
  struct Case {
    Action action;
    std::string present, past;
  };
  const std::vector<Case> cases = {
      {action::Look{}, "Looking at the screen", "Looked"},
      {action::Move{{0.5f, 0.5f}}, "Moving the pointer", "Moved the pointer"},
      {action::Click{{0.5f, 0.5f}, MouseButton::Right, 1, {Key::of(K::Shift)}, "File"}, "Clicking \"File\"",
       "Clicked \"File\""},
      {action::Click{{0.5f, 0.5f}, MouseButton::Left, 3, {}, "Row"}, "Double-clicking \"Row\"",
       "Double-clicked \"Row\""},
      {action::Drag{{0, 0}, {1, 1}, "slider"}, "Dragging \"slider\"", "Dragged \"slider\""},
      {action::Scroll{{0.5f, 0.5f}, -1}, "Scrolling down", "Scrolled down"},
      {action::Scroll{{0.5f, 0.5f}, 1}, "Scrolling up", "Scrolled up"},
      {action::Keys{"ctrl+s"}, "Pressing ctrl+s", "Pressed ctrl+s"},
      {action::Type{"hi"}, "Typing \"hi\"", "Typed \"hi\""},
      {action::Paste{"  <svg><g id=\"top_bar\"></g></svg>"}, "Adding top bar", "Added top bar"},
      {action::Paste{"<svg><rect/></svg>"}, "Adding a part of the design", "Added a part of the design"},
      {action::Paste{"a\nb\n"}, "Pasting 2 lines", "Pasted 2 lines"},
      {action::Paste{"a b"}, "Pasting \"a b\"", "Pasted \"a b\""},
      {action::Wait{2000}, "Waiting 2.0 s", "Waited 2.0 s"},
      {action::Wait{0}, "Waiting 0.1 s", "Waited 0.1 s"},
      {action::Wait{1250}, "Waiting 1.2 s", "Waited 1.2 s"},
      {action::Open{{OpenTarget::Kind::Website, "https://www.example.com"}}, "Opening \"example.com\"",
       "Opened \"example.com\""},
      {action::Open{{OpenTarget::Kind::App, "Notepad"}}, "Opening \"Notepad\"", "Opened \"Notepad\""},
      {action::Open{{OpenTarget::Kind::Entry, "x"}}, "Opening an app", "Opened an app"},
      {action::Window{WindowAction::Show, "1"}, "Switching windows", "Switched windows"},
      {action::Window{WindowAction::Minimize, "1"}, "Minimizing a window", "Minimized a window"},
      {action::Window{WindowAction::Maximize, "1"}, "Maximizing a window", "Maximized a window"},
      {action::Window{WindowAction::Close, "1"}, "Closing a window", "Closed a window"},
  };
  for (const auto& c : cases) {
    const auto [present, past] = progress_caption(c.action);
    EXPECT_EQ(present, c.present) << action_text(c.action);
    EXPECT_EQ(past, c.past) << action_text(c.action);
  }
}

}  // namespace
}  // namespace sorvel

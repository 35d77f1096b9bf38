#include "dispatch.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

using K = Command::Kind;
using T = AppMode::Tag;

struct Case {
  std::vector<std::string> words;
  K kind;
  T tag = T::Start;
  std::string payload = {};
  bool toggle = false;
};

TEST(DispatchTest, EveryRowIsChosenByExactWords) {
  const Case cases[] = {
      {{}, K::Banner},
      {{"--help"}, K::Help},
      {{"--version"}, K::Version},
      {{"start"}, K::RunApp, T::Start},
      {{"app"}, K::RunApp, T::App},
      {{"app", "--toggle"}, K::RunApp, T::App, "", true},
      {{"demo"}, K::RunApp, T::Demo},
      {{"do", "open notepad"}, K::RunApp, T::Do, "open notepad"},
      {{"do", ""}, K::RunApp, T::Do, ""},
      {{"doctor"}, K::Doctor},
      {{"doctor", "--json"}, K::Doctor},
      {{"pictures", "C:\\out"}, K::Pictures},
      {{"watch"}, K::Watch},
      {{"windows"}, K::Windows},
      {{"brain"}, K::Brain},
      {{"brain", "codex"}, K::Brain},
      {{"brain", "local", "C:\\models"}, K::Brain},
      {{"brain", "local", "a", "b"}, K::BrainUsage},
      {{"voice"}, K::Voice},
      {{"voice", "girl"}, K::Voice},
      {{"voice", "wake", "on"}, K::Voice},
      {{"voice", "wake", "on", "now"}, K::VoiceUsage},
      {{"times"}, K::Times},
      {{"times", "--since", "2026-01-01"}, K::Times},
      {{"mcp"}, K::Mcp},
      {{"mcp", "--print-config"}, K::McpConfig},
      {{"try", "notepad"}, K::RunApp, T::TryScenario, "notepad"},
      {{"try", "long"}, K::RunApp, T::TryScenario, "long"},
      {{"try", "drag"}, K::RunApp, T::TryScenario, "drag"},
      {{"try", "ask"}, K::RunApp, T::TryScenario, "ask"},
      {{"try", "background"}, K::RunApp, T::TryScenario, "background"},
      {{"try", "brain"}, K::RunApp, T::TryBrain},
      {{"try", "app"}, K::RunApp, T::TryApp},
      {{"try", "voice"}, K::RunApp, T::TryVoice},
      {{"try", "instant"}, K::RunApp, T::TryInstant},
      {{"try", "screen-text"}, K::TryScreenText},
      {{"try", "sizes"}, K::TrySizes},
      {{"who-process", "C:\\voice"}, K::WhoProcess},
      {{"voice-process", "C:\\voice"}, K::VoiceProcess},
      {{"chrome-extension://abc/"}, K::NativeHost},
      {{"chrome-extension://"}, K::NativeHost},
      {{"chrome-extension://abc/", "--parent-window=0"}, K::NativeHost},
      // Letter case counts, and every row wants its own number of words.
      {{"DEMO"}, K::Unknown},
      {{"Start"}, K::Unknown},
      {{"do"}, K::Unknown},
      {{"do", "two", "words"}, K::Unknown},
      {{"--help", "me"}, K::Unknown},
      {{"--version", "x"}, K::Unknown},
      {{"app", "--Toggle"}, K::Unknown},
      {{"doctor", "--xml"}, K::Unknown},
      {{"pictures"}, K::Unknown},
      {{"mcp", "--print-config", "x"}, K::Unknown},
      {{"try"}, K::Unknown},
      {{"try", "Notepad"}, K::Unknown},
      {{"try", "notepad", "now"}, K::Unknown},
      {{"who-process"}, K::Unknown},
      {{"chrome-extension:/"}, K::Unknown},
      {{""}, K::Unknown},
  };
  for (const auto& c : cases) {
    Command got = choose_command(c.words);
    std::string shown;
    for (const auto& w : c.words) shown += "[" + w + "]";
    EXPECT_EQ(got.kind, c.kind) << shown;
    if (c.kind == K::RunApp) {
      EXPECT_EQ(got.mode.tag, c.tag) << shown;
      EXPECT_EQ(got.mode.payload, c.payload) << shown;
      EXPECT_EQ(got.toggle, c.toggle) << shown;
    }
  }
}

TEST(DispatchTest, CommandsKeepTheirFurtherWords) {
  EXPECT_EQ(choose_command({"times", "--since", "2026-01-01"}).words,
            (std::vector<std::string>{"--since", "2026-01-01"}));
  EXPECT_TRUE(choose_command({"times"}).words.empty());
  EXPECT_EQ(choose_command({"voice", "key", "ctrl+k"}).words, (std::vector<std::string>{"key", "ctrl+k"}));
  EXPECT_TRUE(choose_command({"doctor", "--json"}).json);
  EXPECT_FALSE(choose_command({"doctor"}).json);
  EXPECT_EQ(choose_command({"pictures", "out dir"}).arg, "out dir");
  EXPECT_EQ(choose_command({"voice-process", "C:\\v"}).arg, "C:\\v");
}

TEST(DispatchTest, FixedTexts) {
  EXPECT_EQ(usage_text().size(), 397u);
  EXPECT_EQ(banner_text(), "Sorvel 0.1.0 on Windows. It can see and control the screen.");
  EXPECT_EQ(version_line(), "sorvel 0.1.0");
  EXPECT_EQ(unknown_command_text(), "Sorvel does not know that command. " + usage_text());
  EXPECT_EQ(long_sample_text(0), "");
  EXPECT_EQ(long_sample_text(1).size(), 40u);
  EXPECT_EQ(long_sample_text(20).size(), 800u);
  EXPECT_EQ(long_sample_text(2), "Hello from Sorvel. বাংলা 😀 Hello from Sorvel. বাংলা 😀 ");
}

}  // namespace
}  // namespace sorvel

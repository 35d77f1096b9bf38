#include "window/commands.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "settings.h"
#include "unicode.h"
#include "window/page_rig.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::PageRig;

std::string reply_text(const PageReply& reply) {
  return std::to_string(reply.status) + " " + reply.body;
}

class WindowPageCommands : public ::testing::Test {
 protected:
  WindowPageCommands() {
    page.rig->fake->now = 100s;
    page.click_now();
  }
  std::string run(std::string_view word, std::string_view argument = {}) {
    return reply_text(handle_page_command(*page.server, word, argument));
  }
  std::optional<Request> sent() {
    Request r;
    if (page.sent.try_recv(r) != TryRecv::Item) return std::nullopt;
    return r;
  }
  std::vector<std::string> notes() {
    std::vector<std::string> texts;
    for (const SaidLine& line : page.rig->said->said_lines_since(0)) texts.push_back(line.text);
    return texts;
  }
  std::optional<std::string> setting(const std::string& key) { return read_setting(*page.rig->fake, key); }

  PageRig page;
};

TEST_F(WindowPageCommands, RunOnlyWithinOneAndAHalfSecondsOfRealInput) {
  const std::string refused = "403 Press a key or click in the window first.";
  struct Case {
    Duration after_click;
    std::string reply;
  };
  for (const Case& c : {Case{1400ms, "200 "}, Case{1500ms, "200 "}, Case{1500ms + 1ns, refused},
                        Case{1600ms, refused}, Case{-500ms, "200 "}}) {
    SCOPED_TRACE(c.after_click.count());
    PageRig fresh;
    fresh.rig->fake->now = 100s;
    fresh.click_now();
    fresh.rig->fake->now = 100s + c.after_click;
    EXPECT_EQ(reply_text(handle_page_command(*fresh.server, "resume", "")), c.reply);
  }
  PageRig untouched;
  EXPECT_EQ(reply_text(handle_page_command(*untouched.server, "resume", "")), refused);
  // Input that a program made never counts as the person's.
  untouched.rig->hand(InputEvent::press(true), untouched.rig->fake->now, HandSource::Sorvel);
  EXPECT_EQ(reply_text(handle_page_command(*untouched.server, "resume", "")), refused);
}

TEST_F(WindowPageCommands, StopJobStopAndTalkUpNeedNoInput) {
  page.rig->fake->now += 10s;
  page.rig->start();
  EXPECT_EQ(run("stop"), "200 Stopped.");
  EXPECT_EQ(page.rig->phase(), ControlPhase::Stopped);
  EXPECT_EQ(run("job-stop"), "404 No job is running.");
  EXPECT_EQ(run("talk", "up"), "200 ");
  EXPECT_EQ(run("talk", "down"), "403 Press a key or click in the window first.");

  auto jobs = std::make_shared<JobSlot>();
  jobs->job = std::make_shared<JobState>();
  page.server->jobs = jobs;
  EXPECT_EQ(run("job-stop"), "200 Stopping the job.");
  EXPECT_TRUE(jobs->job->stop);
  jobs->job->phase = JobPhase::Done;
  EXPECT_EQ(run("job-stop"), "404 No job is running.");
}

TEST_F(WindowPageCommands, AskSendsTheCleanedTextOnlyWhenIdle) {
  const std::string bengali_and_emoji = "\xe0\xa6\x95\xf0\x9f\x98\x80";  // two scalar values
  const std::string two_thousand = [&] {
    std::string t;
    for (int i = 0; i < 1000; ++i) t += bengali_and_emoji;
    return t;
  }();
  ASSERT_EQ(count_code_points(two_thousand), 2000u);
  struct Case {
    std::string text;
    std::string reply;
    std::optional<std::string> sent;
  };
  const std::vector<Case> cases = {
      {two_thousand, "200 ", two_thousand},
      {two_thousand + "a", "400 Say it in fewer words.", std::nullopt},
      {" \t\x01\x7f\xc2\x85 ", "400 Say it in fewer words.", std::nullopt},
      {"open\tthe\nnotes", "200 ", "openthenotes"},
      // A typed U+0001 is dropped, so typing can never pass for a page command.
      {"\x01undo from history", "200 ", "undo from history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(run("ask", c.text), c.reply);
    const std::optional<Request> got = sent();
    if (!c.sent) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, Request::typed(*c.sent));
  }
}

TEST_F(WindowPageCommands, BusyPhasesRefuseAskFirstTryAndUndo) {
  for (ControlPhase phase :
       {ControlPhase::Ready, ControlPhase::Listening, ControlPhase::Working, ControlPhase::Confirming,
        ControlPhase::Paused, ControlPhase::Typing, ControlPhase::Stopped}) {
    SCOPED_TRACE(control_phase_text(phase));
    PageRig fresh;
    fresh.rig->enter(phase);
    fresh.click_now();
    const bool busy = phase != ControlPhase::Ready && phase != ControlPhase::Stopped;
    const std::string refused = "409 I am busy. Stop me first, or wait.";
    EXPECT_EQ(reply_text(handle_page_command(*fresh.server, "ask", "hello")), busy ? refused : "200 ");
    EXPECT_EQ(reply_text(handle_page_command(*fresh.server, "first-try", "")),
              busy ? refused : "200 what is open");
    EXPECT_EQ(reply_text(handle_page_command(*fresh.server, "history-undo", "abc")),
              busy ? refused : "404 That task has nothing left to undo.");
  }
}

TEST_F(WindowPageCommands, FirstTryCarriesItsOwnShowOnlyAndClosingIsTold) {
  EXPECT_EQ(run("first-try"), "200 what is open");
  EXPECT_EQ(sent(), Request::shown("what is open"));
  EXPECT_FALSE(page.server->way->show_once);
  {
    std::lock_guard g(page.server->requests_lock);
    page.server->requests.reset();
  }
  EXPECT_EQ(run("ask", "hello"), "409 Sorvel is closing.");
  EXPECT_EQ(run("first-try"), "409 Sorvel is closing.");
}

// The first setup's try is for a person with no brain yet: what it sends must
// be answered by an instant command, in show only, and change nothing.
TEST_F(WindowPageCommands, FirstTryWithoutABrainIsAnsweredWithoutOne) {
  struct Case {
    std::vector<OpenWindow> open;
    std::string answer;
  } cases[] = {
      {{}, "sorvel: Nothing is open."},
      {{OpenWindow{"1", "Untitled - Notepad", "notepad", false, true}}, "sorvel: You have Notepad open."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    PageRig fresh;
    fresh.click_now();
    ASSERT_EQ(reply_text(handle_page_command(*fresh.server, "first-try", "")).substr(0, 4), "200 ");
    Request sample;
    ASSERT_EQ(fresh.sent.try_recv(sample), TryRecv::Item);
    testing::RequestRig handler;
    handler.fake->open_windows = c.open;
    handle_request(handler.context, handler.sessions, sample);
    EXPECT_EQ(handler.last_line(), c.answer);
    EXPECT_TRUE(handler.fake->sent_input.empty());
  }
}

TEST_F(WindowPageCommands, SettingsWordsStoreWhatTheyNameAndRefuseOtherArguments) {
  struct Case {
    const char* word;
    const char* argument;
    std::string reply;
    const char* key;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"theme", "dark", "200 ", "theme", "dark"},
      {"theme", "Dark", "404 Not here.", "theme", "dark"},
      {"voice", "boy", "200 ", "voice", "boy"},
      {"shared", "screen", "200 ", "shared", "screen"},
      {"shared", "none", "200 ", "shared", std::nullopt},
      {"setup-done", "anything", "200 ", "setup", "done"},
      {"talk-key", "Ctrl+Alt+M", "200 ", "talk_key", "ctrl+alt+m"},
      {"talk-key", "ctrl+escape",
       "400 Use Ctrl, Alt, Shift or Win with a letter, a digit, Space or F1 to F12.", "talk_key",
       "ctrl+alt+m"},
      {"way", "guide", "200 ", "way", "guide"},
      {"way", "Show", "404 Not here.", "way", "guide"},
      {"answer-only", "maybe", "404 Not here.", "way", "guide"},
      {"private", "on", "200 ", "private", "on"},
      {"nonsense", "", "404 Not here.", "nonsense", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.argument);
    EXPECT_EQ(run(c.word, c.argument), c.reply);
    EXPECT_EQ(setting(c.key), c.stored);
  }
  EXPECT_TRUE(page.server->way->guide);
  EXPECT_EQ(notes(), std::vector<std::string>{"Private mode is on: the screen and voice stay on this PC."});
  EXPECT_EQ(run("answer-only", "on"), "200 ");
  EXPECT_TRUE(page.server->answer_only->load());
  EXPECT_FALSE(page.server->way->guide);
  EXPECT_EQ(setting("way"), "guide");  // answer-only is not stored
}

TEST_F(WindowPageCommands, KeysAreKeptOrRemovedAndNeverEchoed) {
  auto& keys = page.rig->fake->stored_keys;
  const std::string key = "sk-ant-api03-abcdefgh";
  EXPECT_EQ(run("key", "not json"), "400 Broken request.");
  EXPECT_EQ(run("key", R"(["claude"])"), "400 Broken request.");
  EXPECT_EQ(run("key", R"({"which":"openai","key":"x"})"), "404 I do not know that key.");
  EXPECT_EQ(run("key", R"({"which":"claude","key":5})"), "400 Broken request.");
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(run("key", R"({"which":"claude","key":"  )" + key + R"(  "})"), "200 ");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys.begin()->second.find(key), std::string::npos);
  EXPECT_EQ(run("key", R"({"which":"claude","key":""})"), "200 ");
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(notes(), (std::vector<std::string>{"Claude API key kept.", "Claude API key removed."}));
}

TEST_F(WindowPageCommands, VoiceCommandsSayWhenThereIsNoVoice) {
  for (auto [word, argument] : {std::pair{"talk", "down"}, {"switch", "wake on"}, {"voice-id", "learn"}})
    EXPECT_EQ(run(word, argument), "409 Voice is not ready.") << word;
  EXPECT_EQ(run("voice-test"), "409 I cannot speak here yet.");

  page.server->voice = std::make_shared<VoiceLearning>(page.rig->fake);
  auto [talk_tx, talk_rx] = make_channel<bool>();
  page.server->talk.emplace(talk_tx);
  EXPECT_EQ(run("talk", "down"), "200 ");
  EXPECT_EQ(talk_rx.recv_for(1s), true);
  EXPECT_EQ(run("switch", "wake maybe"), "404 I do not know that switch.");
  EXPECT_EQ(run("switch", "speak on"), "200 ");
  EXPECT_TRUE(page.server->voice->speak);
  EXPECT_EQ(setting("speak"), "on");

  page.rig->start();
  EXPECT_EQ(run("voice-id", "learn"), "409 I am busy. Stop me first, or wait.");
  EXPECT_EQ(run("voice-id", "cancel"), "200 ");
  EXPECT_EQ(run("voice-id", "again"), "404 Not here.");
  EXPECT_EQ(run("talk", "up"), "200 ");
  EXPECT_EQ(talk_rx.recv_for(1s), false);
}

TEST_F(WindowPageCommands, StoreCommandsTellWhatIsNotThere) {
  EXPECT_EQ(run("memory-forget", "likes tea"), "404 That is not in the memory any more.");
  EXPECT_EQ(run("memory-show"), "409 There is no memory file yet.");
  EXPECT_EQ(run("routine-keep"), "404 Those steps are gone. Only the last ones can be kept.");
  EXPECT_EQ(run("routine-forget", "{"), "400 Broken request.");
  EXPECT_EQ(run("skill-show", "../x"), "404 That skill is not there any more.");
  EXPECT_EQ(run("skill-show", "missing"), "404 That skill is not there any more.");
  EXPECT_EQ(run("job-recycle"), "404 Nothing the job suggested is left to recycle.");
  EXPECT_EQ(run("history-undo", ""), "404 That task has nothing left to undo.");
  EXPECT_EQ(run("hearing", "klingon"), "409 I do not know that model.");
}

TEST_F(WindowPageCommands, ClearingTellsHowManyThereWere) {
  {
    std::lock_guard g(page.server->memory->lock);
    ASSERT_TRUE(save_memory(*page.server->memory, {"Likes tea.", "Works at night."}));
  }
  push_history(*page.server->history,
               new_history_record(*page.rig->fake, "open notes", "Done.", "claude", "do", 5));
  EXPECT_EQ(run("memory-clear"), "200 ");
  EXPECT_EQ(run("history-clear"), "200 ");
  EXPECT_EQ(notes(), (std::vector<std::string>{"Memory cleared: 2 facts.", "History cleared: 1 tasks."}));
  EXPECT_FALSE(std::filesystem::exists(page.data() / "memory.md"));
  EXPECT_TRUE(list_memory_facts(*page.server->memory).empty());
}

TEST_F(WindowPageCommands, SkillsAreMadeShownAndSwitchedThroughJson) {
  EXPECT_EQ(run("skill-new", "[]"), "400 Broken request.");
  const std::string made = run("skill-new", R"({"name":"Paint","apps":"mspaint"})");
  ASSERT_TRUE(made.starts_with("200 ")) << made;
  const std::string id = made.substr(4);
  EXPECT_EQ(run("skill-on", R"({"id":")" + id + R"(","on":"yes"})"), "200 ");
  EXPECT_EQ(run("skill-show", id), "200 ");
  ASSERT_EQ(page.rig->fake->shell->shown.size(), 1u);
  EXPECT_EQ(page.rig->fake->shell->shown[0].filename(), "guide.md");
}

}  // namespace
}  // namespace sorvel

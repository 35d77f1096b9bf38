#include "brain/spoken_settings.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "brain/way.h"
#include "brain_choice.h"
#include "settings.h"
#include "system/files.h"
#include "voice/who_record.h"

namespace sorvel::testing {
namespace {

using Kind = SpokenSetting::Kind;

SpokenSetting with(Kind kind, bool on = false, std::string value = {}, WayChoice way = WayChoice::DoIt) {
  SpokenSetting s;
  s.kind = kind;
  s.on = on;
  s.value = std::move(value);
  s.way = way;
  return s;
}
SpokenSetting on(Kind kind) {
  return with(kind, true);
}
SpokenSetting off(Kind kind) {
  return with(kind, false);
}
SpokenSetting valued(Kind kind, std::string value) {
  return with(kind, false, std::move(value));
}
SpokenSetting way(WayChoice choice) {
  return with(Kind::Way, false, {}, choice);
}

TEST(ParseSpokenSetting, PhrasesGiveTheirSettingAndNothingElse) {
  const std::pair<const char*, std::optional<SpokenSetting>> cases[] = {
      // Private mode: the on and off phrases, the exact ones, "use N".
      {"turn private mode off", off(Kind::Private)},
      {"Enable the privacy mode", on(Kind::Private)},
      {"use private mode", on(Kind::Private)},
      {"go private", on(Kind::Private)},
      // Spoken replies, with the courtesy words and marks at either end.
      {"please turn off spoken replies", off(Kind::Speak)},
      {"Hey Sorvel, turn off the spoken replies", off(Kind::Speak)},
      {"Could you mute yourself for me please?", off(Kind::Speak)},
      {"don\u2019t speak answers", off(Kind::Speak)},
      {"switch spoken replies on", on(Kind::Speak)},
      {"unmute", on(Kind::Speak)},
      // Wake word, Voice ID, learning.
      {"turn on the wake word", on(Kind::WakeWord)},
      {"voice id off", off(Kind::VoiceId)},
      {"learn my voice again", with(Kind::LearnVoice)},
      {"answer to everyone", off(Kind::VoiceId)},
      {"only listen to my voice", on(Kind::VoiceId)},
      // Reply voice and theme.
      {"use a male voice", valued(Kind::ReplyVoice, "boy")},
      {"switch to the woman voice", valued(Kind::ReplyVoice, "girl")},
      {"use dark mode", valued(Kind::Theme, "dark")},
      {"use system theme", valued(Kind::Theme, "system")},
      {"turn dark mode off", valued(Kind::Theme, "light")},
      {"go dark", valued(Kind::Theme, "dark")},
      // Starting with Windows.
      {"start with windows", on(Kind::StartWithWindows)},
      {"always start at login", on(Kind::StartWithWindows)},
      {"never start at login", off(Kind::StartWithWindows)},
      {"stop starting with the pc", off(Kind::StartWithWindows)},
      {"turn off starting with my computer", off(Kind::StartWithWindows)},
      {"stop starting by yourself", off(Kind::StartWithWindows)},
      // The way: a lone "guide" or "background" is no setting.
      {"guide", std::nullopt},
      {"use guide", way(WayChoice::Guide)},
      {"guide mode", way(WayChoice::Guide)},
      {"show only mode", way(WayChoice::ShowOnly)},
      {"words only", way(WayChoice::AnswerOnly)},
      {"take control", way(WayChoice::DoIt)},
      {"background", std::nullopt},
      {"work in the background", way(WayChoice::Background)},
      // Brains: "switch to" alone is not sure enough for a cloud brain.
      {"use local", with(Kind::LocalModel)},
      {"switch to local", with(Kind::LocalModel)},
      {"switch to offline", std::nullopt},
      {"switch to the offline model", with(Kind::LocalModel)},
      {"go local", with(Kind::LocalModel)},
      {"switch to codex", std::nullopt},
      {"use codex", valued(Kind::CloudBrain, "Codex")},
      {"switch to the codex brain", valued(Kind::CloudBrain, "Codex")},
      {"change the brain to gemini", valued(Kind::CloudBrain, "Gemini Live")},
      {"use the claude api", valued(Kind::CloudBrain, "The Claude API")},
      {"use claude code", valued(Kind::CloudBrain, "Claude Code")},
      // The talk key: the phrase and a space, so "ctrl+k" may follow.
      {"change the talk key to ctrl+k", with(Kind::TalkKey)},
      {"new talk keys", std::nullopt},
      // Only 1 to 9 words are tried.
      {"change the talk key to control and k right now", std::nullopt},
      {"change the talk key to control and k now", with(Kind::TalkKey)},
      {"please", std::nullopt},
      {"", std::nullopt},
      {"what is the weather", std::nullopt},
  };
  for (const auto& [request, setting] : cases) EXPECT_EQ(parse_spoken_setting(request), setting) << request;
}

TEST(ParseSpokenSetting, SettingWordsOfARequest) {
  EXPECT_EQ(setting_words("Change the talk key to Ctrl+K!"), "change the talk key to ctrl k");
  EXPECT_EQ(setting_words("Sorvel please can you please go dark please for me please"), "go dark");
}

// One spoken setting over a fresh data folder: what it answered, stored,
// switched and opened.
struct Before {
  std::vector<SettingChange> settings;
  bool voice = false;
  const char* way = "do";
  bool speak = false;      // the running voice's switch
  bool wake_word = false;  // the running voice's switch
  bool starts_with_windows = false;
  bool start_refused = false;
  bool background_built = true;
  bool add_on = false;
  bool broken_store = false;
};

struct Expect {
  std::string reply;
  const char* how = "finished";
  const char* place = nullptr;  // the page place opened, if any
  const char* key = nullptr;    // a setting that must now hold `stored`
  std::optional<std::string> stored;
};

class SpokenReplies : public ::testing::Test {
 protected:
  void run(const char* request, const Before& setup, const Expect& expect) {
    SCOPED_TRACE(request);
    RequestRig rig;
    std::optional<HostEnv> add_on;
    if (setup.add_on) add_on.emplace("SORVEL_ADD_ON", "on");
    ASSERT_TRUE(remember_choice(*rig.fake, setup.settings));
    parse_way(*rig.context.way, *rig.context.answer_only, setup.way);
    rig.fake->start_with_windows = setup.starts_with_windows;
    if (setup.start_refused)
      rig.fake->start_with_windows_result = fail("The start entry could not be written.");
    rig.fake->caps.background_built = setup.background_built;
    if (setup.voice) {
      rig.context.voice = std::make_shared<VoiceLearning>(rig.fake);
      rig.context.voice->speak = setup.speak;
      rig.context.voice->wake_word = setup.wake_word;
      rig.context.voice->can_speak = false;
    }
    if (setup.broken_store) {
      // A data folder that is a file: nothing can be written there.
      const std::filesystem::path file = rig.data.path() / "not-a-folder";
      ASSERT_TRUE(write_whole_file(file, "x"));
      rig.fake->roaming_dir = file;
    }
    const std::string before = rig.file("settings.toml");
    const std::uint64_t opened_before = rig.said->open_request().number;

    rig.ask(request);

    EXPECT_EQ(rig.last_line(), (expect.how == std::string("refused") ? "note: " : "sorvel: ") + expect.reply);
    const std::vector<HistoryRecord> history = copy_history(*rig.context.history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].brain, "settings");
    EXPECT_EQ(history[0].how, expect.how);
    EXPECT_EQ(history[0].answer, expect.reply);
    const OpenRequest open = rig.said->open_request();
    if (expect.place) {
      EXPECT_EQ(open.number, opened_before + 1);
      EXPECT_EQ(open.place, expect.place);
    } else {
      EXPECT_EQ(open.number, opened_before);
    }
    if (expect.key) EXPECT_EQ(read_setting(*rig.fake, expect.key), expect.stored);
    if (std::string_view(expect.how) == "needs a click") {
      // A click-needing change touches nothing but the page's place.
      EXPECT_EQ(rig.file("settings.toml"), before);
      EXPECT_EQ(way_word(rig.context), setup.way);
      if (setup.voice) {
        EXPECT_EQ(rig.context.voice->speak.load(), setup.speak);
        EXPECT_EQ(rig.context.voice->wake_word.load(), setup.wake_word);
        EXPECT_FALSE(only_my_voice_is_on(*rig.context.voice));
      }
    }
    last_voice = rig.context.voice;
    last_starts = rig.fake->start_with_windows;
    last_lines = rig.lines();
  }

  std::shared_ptr<VoiceLearning> last_voice;
  bool last_starts = false;
  std::vector<std::string> last_lines;
};

TEST_F(SpokenReplies, ChangesThatNeedAClickOnlyOpenTheirPlace) {
  const Before with_voice{.voice = true, .speak = true};
  const std::pair<const char*, Expect> cases[] = {
      {"turn private mode off",
       {"Private mode can only be turned off with a click. I opened Privacy in Settings.", "needs a click",
        "privacy"}},
      {"turn on the wake word",
       {"The wake word keeps the microphone open, so it is turned on with a click. I opened Voice in "
        "Settings.",
        "needs a click", "voice"}},
      {"listen to anyone",
       {"Voice ID can only be turned off with a click. I opened Voice in Settings.", "needs a click",
        "voice"}},
      {"learn my voice",
       {"Your voice is learned and deleted with a click. I opened Voice in Settings.", "needs a click",
        "voice"}},
      {"take control",
       {"Letting me use the mouse and keyboard needs a click: press \"Do it\" beside the message box.",
        "needs a click", "way"}},
      {"use codex",
       {"Codex sends what is on the screen to the cloud, so it is chosen with a click. Pick it in the brain "
        "list "
        "at the top.",
        "needs a click", "picker"}},
      {"change the talk key to ctrl+k",
       {"A new talk key is chosen with a click. I opened Voice in Settings.", "needs a click", "voice"}},
  };
  for (const auto& [request, expect] : cases) {
    Before setup = with_voice;
    setup.settings = {{"private", "on"}};
    setup.way = "answer";
    run(request, setup, expect);
  }
}

TEST_F(SpokenReplies, RepliesByKind) {
  struct Case {
    const char* request;
    Before setup;
    Expect expect;
  };
  const Case cases[] = {
      {"go private", {.settings = {{"private", "on"}}}, {"Private mode is already on."}},
      {"turn off spoken replies",
       {},
       {"Spoken replies are off. My answers are shown, not spoken.", "finished", nullptr, "speak", "off"}},
      {"unmute",
       {.settings = {{"speak", "off"}}},
       {"Spoken replies are on.", "finished", nullptr, "speak", "on"}},
      {"unmute",
       {.voice = true},
       {"Spoken replies are on. I cannot speak here yet, though.", "finished", nullptr, "speak", "on"}},
      {"mute yourself", {.voice = true}, {"Spoken replies are already off."}},
      {"turn off the wake word", {}, {"The wake word is already off."}},
      {"turn off the wake word",
       {.voice = true, .wake_word = true},
       {"The wake word is off. Hold the talk key to speak.", "finished", nullptr, "wake_word", "off"}},
      {"only answer to me", {}, {"Voice is not ready, so I cannot do that."}},
      {"only answer to me",
       {.voice = true},
       {"The Voice ID model is not installed. I opened Voice in Settings.", "refused", "voice",
        "only_my_voice", std::nullopt}},
      {"use a girl voice", {}, {"I already use the girl voice."}},
      {"use a boy voice",
       {},
       {"I will use the boy voice from the next start.", "finished", nullptr, "voice", "boy"}},
      {"use dark mode", {}, {"The look is dark now.", "finished", nullptr, "theme", "dark"}},
      {"use system theme",
       {},
       {"The look already follows the system.", "finished", nullptr, "theme", std::nullopt}},
      {"go dark", {.settings = {{"theme", "dark"}}}, {"The look is already dark."}},
      {"follow the system",
       {.settings = {{"theme", "dark"}}},
       {"The look follows the system now.", "finished", nullptr, "theme", "system"}},
      {"start with windows", {}, {"I will start when you sign in."}},
      {"never start at login", {}, {"I already do not start by myself."}},
      {"start with windows", {.start_refused = true}, {"The start entry could not be written.", "refused"}},
      {"use guide",
       {},
       {"Now guide: I point at each step on the screen, and you do it.", "finished", nullptr, "way",
        "guide"}},
      {"answer only mode",
       {.way = "answer"},
       {"It is already answer only: I answer in words and do not use the computer."}},
      {"use show only",
       {.way = "answer"},
       {"Showing and guiding look at your screen, so leaving answer only needs a click: press the way you "
        "want "
        "beside the message box.",
        "finished", "way", "way", std::nullopt}},
      {"work in the background",
       {},
       {"Background needs my Chrome add-on first. I opened the steps in Settings.", "finished",
        "background"}},
      {"work in the background",
       {.add_on = true},
       {"Now background: I work on web pages in my own Chrome window, and your mouse stays yours.",
        "finished", nullptr, "way", "background"}},
      {"work in the background",
       {.way = "guide"},
       {"In the background I click and type in my own Chrome window, so it needs a click from here: press "
        "Background beside the message box.",
        "finished", "way"}},
      {"work in the background",
       {.background_built = false},
       {"Background is not built on this system yet."}},
      {"use local",
       {},
       {"No local model is set up yet, so I cannot switch to one. Choose its folder in the first setup."}},
      // A change that could not be stored is not recorded as done.
      {"use dark mode", {.broken_store = true}, {"I could not remember that choice.", "refused"}},
  };
  for (const Case& c : cases) run(c.request, c.setup, c.expect);
}

TEST_F(SpokenReplies, TheSwitchesAndTheStartEntryFollowTheChange) {
  run("unmute", {.voice = true}, {"Spoken replies are on. I cannot speak here yet, though.", "finished"});
  EXPECT_TRUE(last_voice->speak.load());
  run("turn off the wake word", {.voice = true, .wake_word = true},
      {"The wake word is off. Hold the talk key to speak."});
  EXPECT_FALSE(last_voice->wake_word.load());
  run("start with windows", {}, {"I will start when you sign in."});
  EXPECT_TRUE(last_starts);
}

TEST_F(SpokenReplies, PrivateModeNamesTheCloudBrainAndEndsItsKeptSessions) {
  RequestRig rig;
  HostEnv brain("SORVEL_BRAIN", "claude-code");
  rig.sessions.claude_code.session = std::make_unique<ClaudeSession>();
  rig.sessions.codex.session = std::make_unique<CodexSession>();
  rig.ask("turn on private mode");
  EXPECT_EQ(
      rig.last_line(),
      "sorvel: Private mode is on. Claude Code is a cloud brain, so until you choose the local model I only "
      "do what needs no brain.");
  EXPECT_EQ(rig.lines()[1], "note: Private mode is on: the screen and voice stay on this PC.");
  EXPECT_FALSE(rig.sessions.claude_code.session);
  EXPECT_FALSE(rig.sessions.codex.session);
  // Nothing else is in the environment, so the file decides.
  HostEnv unset("SORVEL_PRIVATE", std::nullopt);
  EXPECT_EQ(read_bool_setting(*rig.fake, "private"), true);

  RequestRig local;
  local.sessions.claude_code.session = std::make_unique<ClaudeSession>();
  local.ask("go private");
  EXPECT_EQ(local.last_line(), "sorvel: Private mode is on. Nothing leaves this PC now.");
  EXPECT_FALSE(local.sessions.claude_code.session);
}

TEST_F(SpokenReplies, TheLocalModelIsTheFirstReadyOneOfTheBrainList) {
  RequestRig rig;
  const std::filesystem::path models = rig.data.path() / "models";
  std::filesystem::create_directories(models / "broken");  // no model file: not ready
  std::filesystem::create_directories(models / "small");
  ASSERT_TRUE(write_whole_file(models / "small" / "small.gguf", "GGUF"));
  HostEnv folder("SORVEL_MODELS_FOLDER", path_to_utf8(models));

  rig.ask("switch to the offline model");
  EXPECT_EQ(rig.last_line(), "sorvel: I use the local model now. Nothing I see leaves this PC.");
  const std::optional<BrainChoice> chosen = read_brain_choice(*rig.fake);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, BrainChoice::local(models / "small"));
  EXPECT_EQ(rig.lines()[1], "note: Brain: " + privacy_note(*chosen));

  rig.ask("use local");
  EXPECT_EQ(rig.last_line(), "sorvel: I already use the local model.");
}

TEST_F(SpokenReplies, ARefusedTurnKeepsTheChangeAndShowsWhy) {
  RequestRig rig;
  rig.context.voice = std::make_shared<VoiceLearning>(rig.fake);
  // With the input watch gone no turn may start.
  rig.fake->watch_alive = false;
  rig.ask("use dark mode");
  EXPECT_EQ(read_setting(*rig.fake, "theme"), "dark");
  EXPECT_TRUE(copy_history(*rig.context.history).empty());
  EXPECT_EQ(rig.last_line().rfind("note: The look is dark now. ", 0), 0u) << rig.last_line();
}

}  // namespace
}  // namespace sorvel::testing

#include "settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;

const std::string header = "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n";

// Each test gets a data folder of its own that does not exist until a test or
// a save makes it, and every SORVEL_ variable it sets is cleared afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_ / "Sorvel";
    platform_.roaming_dir = data_;
  }
  void TearDown() override {
    for (const auto& name : variables_) unsetenv(name.c_str());
  }

  void set_variable(const std::string& name, const std::string& value) {
    variables_.push_back(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void put(const std::string& file, const std::string& text) {
    fs::create_directories(data_);
    std::ofstream(data_ / path_from_utf8(file), std::ios::binary) << text;
  }
  std::string contents(const std::string& file) {
    std::ifstream in(data_ / path_from_utf8(file), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& file) { return fs::exists(data_ / path_from_utf8(file)); }

  testing::TempFolder temp_{"settings"};
  const fs::path root_ = temp_.path();
  fs::path data_;
  testing::FakePlatform platform_;
  std::vector<std::string> variables_;
};

// --- reading the file --------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<SettingValues> values;  // none: the file is broken
};

TEST_F(SettingsTest, ReadsEveryFormAndRefusesABrokenFileWhole) {
  const std::vector<ReadCase> cases = {
      {"empty file", "", SettingValues{}},
      {"header, comments and blank lines", header + "\n   \n# speak = yes\n", SettingValues{}},
      {"bare true and false", "speak = true\nwake_word = false\n",
       SettingValues{{"speak", "true"}, {"wake_word", "false"}}},
      {"bare yes", "speak = yes\n", std::nullopt},
      {"quoted yes", "speak = \"yes\"\n", SettingValues{{"speak", "yes"}}},
      {"quoted space and on", "speak = \" on\"\n", SettingValues{{"speak", " on"}}},
      {"bare number", "picture_local = 1024\n", SettingValues{{"picture_local", "1024"}}},
      {"signed numbers kept as written", "a = +5\nb = -7\nc = 007\n",
       SettingValues{{"a", "+5"}, {"b", "-7"}, {"c", "007"}}},
      {"64-bit ends", "a = 9223372036854775807\nb = -9223372036854775808\n",
       SettingValues{{"a", "9223372036854775807"}, {"b", "-9223372036854775808"}}},
      {"above 64 bits", "a = 9223372036854775808\n", std::nullopt},
      {"below 64 bits", "a = -9223372036854775809\n", std::nullopt},
      {"sign alone", "a = -\n", std::nullopt},
      {"two signs", "a = +-5\n", std::nullopt},
      {"number with a point", "a = 1.5\n", std::nullopt},
      {"hyphen in key", "wake-word = true\n", std::nullopt},
      {"empty key", " = true\n", std::nullopt},
      {"unknown word key carried", "Extra_Key9 = 'x'\n", SettingValues{{"Extra_Key9", "x"}}},
      {"no equals sign", "speak\n", std::nullopt},
      {"empty value", "speak =\n", std::nullopt},
      {"comment behind a value", "speak = true # yes\n", std::nullopt},
      {"text after the closing quote", "voice = \"boy\" x\n", std::nullopt},
      {"escapes", "voice = \"a\\\"b\\\\c\\nd\\te\"\n", SettingValues{{"voice", "a\"b\\c\nd\te"}}},
      {"unknown escape", "voice = \"a\\x\"\n", std::nullopt},
      {"backslash at the end", "voice = \"ab\\\"\n", std::nullopt},
      {"bare quote inside", "voice = \"a\"b\"\n", std::nullopt},
      {"lone quote", "voice = \"\n", std::nullopt},
      {"single quotes keep backslashes", "place = 'C:\\x\\n'\n", SettingValues{{"place", "C:\\x\\n"}}},
      {"apostrophe inside single quotes", "place = 'a'b'\n", std::nullopt},
      {"empty quoted value", "theme = \"\"\n", SettingValues{{"theme", ""}}},
      {"later line wins", "voice = \"girl\"\nvoice = \"boy\"\n", SettingValues{{"voice", "boy"}}},
      {"CRLF endings and Unicode spaces", "\xc2\xa0 speak\t=\ttrue\xe3\x80\x80\r\nway = \"do\"\r\n",
       SettingValues{{"speak", "true"}, {"way", "do"}}},
      {"one bad line spoils good ones", "brain = \"codex\"\nspeak = yes\nvoice = \"boy\"\n", std::nullopt},
      {"no line feed at the end", "theme = \"dark\"", SettingValues{{"theme", "dark"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("settings.toml", c.text);
    Settings settings = load_settings(platform_);
    if (c.values) {
      EXPECT_EQ(settings.values, *c.values);
      EXPECT_EQ(settings.warning, std::nullopt);
    } else {
      EXPECT_TRUE(settings.values.empty());
      EXPECT_EQ(settings.warning, std::optional<std::string>(settings_broken_warning));
    }
  }
}

TEST_F(SettingsTest, TextThatIsNotUtf8CannotBeRead) {
  put("settings.toml", "voice = \"b\xffy\"\n");
  Settings settings = load_settings(platform_);
  EXPECT_TRUE(settings.values.empty());
  EXPECT_EQ(settings.warning, std::optional<std::string>(settings_unreadable_warning));
}

TEST_F(SettingsTest, EveryReadLoadsTheFileAnew) {
  put("settings.toml", "theme = \"dark\"\n");
  EXPECT_EQ(read_setting(platform_, "theme"), "dark");
  put("settings.toml", "theme = \"light\"\n");
  EXPECT_EQ(read_setting(platform_, "theme"), "light");
}

// One reading serves every read on its thread while it lives; other
// threads, other platforms, a write of its own thread and its end all read
// the file anew.
TEST_F(SettingsTest, AReadingOnceServesItsThreadUntilItEndsOrTheThreadWrites) {
  put("settings.toml", "theme = \"dark\"\nprivate = \"on\"\n");
  testing::FakePlatform other;
  other.roaming_dir = root_ / "other";
  {
    const SettingsReadOnce once(platform_);
    put("settings.toml", "theme = \"light\"\n");
    EXPECT_EQ(read_setting(platform_, "theme"), "dark");
    EXPECT_EQ(read_bool_setting(platform_, "private"), true);
    EXPECT_EQ(read_setting(other, "theme"), std::nullopt);
    std::optional<std::string> elsewhere;
    std::thread([&] { elsewhere = read_setting(platform_, "theme"); }).join();
    EXPECT_EQ(elsewhere, "light");
    ASSERT_TRUE(remember_choice(platform_, {{"theme", "system"}}));
    EXPECT_EQ(read_setting(platform_, "theme"), "system");
    EXPECT_EQ(read_bool_setting(platform_, "private"), std::nullopt);
  }
  {
    const SettingsReadOnce once(platform_);
    EXPECT_EQ(read_setting(platform_, "theme"), "system");
  }
  put("settings.toml", "theme = \"dark\"\n");
  EXPECT_EQ(read_setting(platform_, "theme"), "dark");
}

TEST_F(SettingsTest, OnOffValues) {
  const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
      {"1", true},
      {"on", true},
      {"On", true},
      {"YES", true},
      {"True", true},
      {"0", false},
      {"no", false},
      {"OFF", false},
      {"false", false},
      {" on", std::nullopt},
      {"on ", std::nullopt},
      {"2", std::nullopt},
      {"maybe", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    put("settings.toml", "speak = \"" + value + "\"\n");
    EXPECT_EQ(read_bool_setting(platform_, "speak"), expected);
  }
  std::error_code ignored;
  fs::remove(data_ / "settings.toml", ignored);
  EXPECT_EQ(read_bool_setting(platform_, "speak"), std::nullopt);
}

// --- writing the file --------------------------------------------------------

TEST_F(SettingsTest, HeaderLineIsExact) {
  EXPECT_EQ(header.size(), 74u);
  EXPECT_EQ(write_settings({}), header);
}

TEST_F(SettingsTest, WritesKnownKeysInOrderThenOthersByBytes) {
  SettingValues values = {
      {"zeta", "z"},      {"picture_local", "1024"}, {"Alpha", "a"},     {"speak", "true"},
      {"brain", "codex"}, {"way", "false"},          {"theme", "False"}, {"alpha", "b"}};
  EXPECT_EQ(write_settings(values), header +
                                        "brain = \"codex\"\n"
                                        "speak = true\n"
                                        "theme = \"False\"\n"
                                        "way = false\n"
                                        "picture_local = \"1024\"\n"
                                        "Alpha = \"a\"\n"
                                        "alpha = \"b\"\n"
                                        "zeta = \"z\"\n");
}

TEST_F(SettingsTest, WrittenValuesEscapeOrDropControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tab\tand\nline", "\"tab\\tand\\nline\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"c\rr\x01x\x7f"
       "d\xc2\x85"
       "e",
       "\"crxde\""},  // CR, U+0001, U+007F and U+0085 left out
      {"\xc2\xa0\xe0\xa6\xb9\xe0\xa7\x8d\xe0\xa6\xaf\xe0\xa6\xbe\xe0\xa6\x81",
       "\"\xc2\xa0\xe0\xa6\xb9\xe0\xa7\x8d\xe0\xa6\xaf\xe0\xa6\xbe\xe0\xa6\x81\""},
      {"", "\"\""},
      {"b\xffy", "\"b\xef\xbf\xbdy\""},  // a stray byte never makes the file unreadable
  };
  for (const auto& [value, written] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(write_settings({{"voice", value}}), header + "voice = " + written + "\n");
  }
}

TEST_F(SettingsTest, KeysThatWouldBreakTheFileAreNotWritten) {
  EXPECT_EQ(write_settings({{"bad-key", "x"}, {"", "y"}, {"a\nb", "z"}, {"ok", "1"}}),
            header + "ok = \"1\"\n");
}

TEST_F(SettingsTest, ValuesSurviveAWriteAndARead) {
  ASSERT_TRUE(
      remember_choice(platform_, {{"place", "a\tb\nc"}, {"theme", "x\ry"}, {"picture_local", "1024"}}));
  EXPECT_EQ(read_setting(platform_, "place"), "a\tb\nc");
  EXPECT_EQ(read_setting(platform_, "theme"), "xy");
  EXPECT_EQ(read_setting(platform_, "picture_local"), "1024");
  EXPECT_EQ(contents("settings.toml"), header +
                                           "place = \"a\\tb\\nc\"\n"
                                           "theme = \"xy\"\n"
                                           "picture_local = \"1024\"\n");
}

TEST_F(SettingsTest, UnknownKeysAreCarriedThroughAChange) {
  put("settings.toml", header + "old_choice = 'kept'\nbrain = \"codex\"\n");
  ASSERT_TRUE(remember_choice(platform_, {{"voice", "boy"}}));
  EXPECT_EQ(contents("settings.toml"),
            header + "brain = \"codex\"\nvoice = \"boy\"\nold_choice = \"kept\"\n");
}

TEST_F(SettingsTest, ChangesApplyInOrderAndNoValueRemovesTheKey) {
  put("settings.toml", header + "brain = \"codex\"\nvoice = \"boy\"\ntheme = \"dark\"\n");
  ASSERT_TRUE(remember_choice(platform_, {{"voice", std::nullopt},
                                          {"way", "show"},
                                          {"way", std::nullopt},
                                          {"theme", "light"},
                                          {"missing", std::nullopt}}));
  EXPECT_EQ(contents("settings.toml"), header + "brain = \"codex\"\ntheme = \"light\"\n");
}

// --- the environment ----------------------------------------------------------

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
  put("settings.toml", "speak = false\ntalk_key = \"ctrl+alt+k\"\n");
  EXPECT_EQ(read_bool_setting(platform_, "speak"), false);

  set_variable("SORVEL_SPEAK", "");
  EXPECT_EQ(read_setting(platform_, "speak"), std::nullopt);
  EXPECT_EQ(read_bool_setting(platform_, "speak"), std::nullopt);
  EXPECT_TRUE(read_voice_settings(platform_).speak);

  set_variable("SORVEL_SPEAK", " off ");
  EXPECT_EQ(read_setting(platform_, "speak"), " off ");  // exactly as set, not trimmed
  EXPECT_EQ(read_bool_setting(platform_, "speak"), std::nullopt);

  set_variable("SORVEL_TALK_KEY", "win+q");
  EXPECT_EQ(read_setting(platform_, "talk_key"), "win+q");

  set_variable("SORVEL_THEME", "dark");  // with no file value at all
  EXPECT_EQ(read_setting(platform_, "theme"), "dark");

  unsetenv("SORVEL_SPEAK");
  EXPECT_EQ(read_bool_setting(platform_, "speak"), false);
}

TEST_F(SettingsTest, EnvironmentDoesNotEnterAWrite) {
  set_variable("SORVEL_VOICE", "girl");
  ASSERT_TRUE(remember_choice(platform_, {{"voice", "boy"}}));
  EXPECT_EQ(contents("settings.toml"), header + "voice = \"boy\"\n");
  EXPECT_EQ(read_setting(platform_, "voice"), "girl");
}

TEST_F(SettingsTest, VariableThatIsNotUnicodeCountsAsUnset) {
  put("settings.toml", "voice = \"boy\"\n");
  set_variable("SORVEL_VOICE", "b\xff");
  EXPECT_EQ(read_setting(platform_, "voice"), "boy");
}

// --- voice settings --------------------------------------------------------------

TEST_F(SettingsTest, VoiceSettings) {
  struct Case {
    std::string text;
    std::string talk_key;
    bool wake_word, speak, boy_voice;
  };
  const std::vector<Case> cases = {
      {"", "ctrl+space", false, true, false},
      {"talk_key = \"CTRL+ALT+M\"\nwake_word = \"on\"\nspeak = \"No\"\nvoice = \"boy\"\n", "ctrl+alt+m", true,
       false, true},
      {"talk_key = \"space\"\nvoice = \"Boy\"\nspeak = \"maybe\"\n", "ctrl+space", false, true, false},
      {"talk_key = \"ctrl + space\"\n", "ctrl+space", false, true, false},
      {"talk_key = \"Win+Alt+F12\"\n", "win+alt+f12", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put("settings.toml", c.text);
    VoiceSettings voice = read_voice_settings(platform_);
    EXPECT_EQ(voice.talk_key, c.talk_key);
    EXPECT_EQ(voice.wake_word, c.wake_word);
    EXPECT_EQ(voice.speak, c.speak);
    EXPECT_EQ(voice.boy_voice, c.boy_voice);
  }
}

// --- taking over the older files -----------------------------------------------

TEST_F(SettingsTest, OlderBrainFileIsTakenOverOnTheFirstRead) {
  put("brain.txt", "codex\n");
  EXPECT_EQ(read_setting(platform_, "brain"), "codex");
  EXPECT_EQ(contents("settings.toml"), header + "brain = \"codex\"\n");
  EXPECT_TRUE(exists("brain.txt"));
}

TEST_F(SettingsTest, ChangeWhileOlderFilesWaitCompletesAndKeepsThem) {
  put("brain.txt", "codex\n");
  ASSERT_TRUE(remember_choice(platform_, {{"voice", "boy"}}));
  EXPECT_EQ(contents("settings.toml"), header + "brain = \"codex\"\nvoice = \"boy\"\n");
}

TEST_F(SettingsTest, OlderFilesAreReadLineByLine) {
  struct Case {
    std::string voice_txt;
    std::string place_txt;
    SettingValues values;
  };
  const std::vector<Case> cases = {
      {"girl\nwake on\nspeak off\nkey ctrl+alt+k\n",
       "",
       {{"voice", "girl"}, {"wake_word", "true"}, {"speak", "false"}, {"talk_key", "ctrl+alt+k"}}},
      {"boy\r\nwake On\r\nspeak\ton\r\n",
       " 10 -20 \n",
       {{"voice", "boy"}, {"wake_word", "false"}, {"speak", "true"}, {"place", "10 -20"}}},
      {"boy\ngirl\nBoy\nthe boy voice\nwake\nother on\n", "", {{"voice", "girl"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice_txt);
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    put("voice.txt", c.voice_txt);
    if (!c.place_txt.empty()) put("place.txt", c.place_txt);
    Settings settings = load_settings(platform_);
    EXPECT_EQ(settings.values, c.values);
    EXPECT_EQ(settings.warning, std::nullopt);
    EXPECT_EQ(load_settings(platform_).values, c.values);  // now from settings.toml itself
  }
}

TEST_F(SettingsTest, NothingToTakeOverWritesNoFile) {
  put("brain.txt", "  \n");
  EXPECT_EQ(read_setting(platform_, "brain"), std::nullopt);
  EXPECT_FALSE(exists("settings.toml"));
}

// --- broken, unreadable and missing files ------------------------------------------

TEST_F(SettingsTest, BrokenFilesAreSetAsideUnderTheFirstFreeName) {
  put("settings.toml", "brain = \"codex\"\nspeak = yes\n");
  EXPECT_EQ(read_setting(platform_, "brain"), std::nullopt);
  ASSERT_TRUE(remember_choice(platform_, {{"voice", "boy"}}));
  EXPECT_EQ(contents("settings.broken.toml"), "brain = \"codex\"\nspeak = yes\n");
  EXPECT_EQ(contents("settings.toml"), header + "voice = \"boy\"\n");

  // Later broken files never replace the copies before them; a gap is used.
  put("settings.broken 3.toml", "the person's own file\n");
  for (const char* text : {"second\n", "third\n"}) {
    put("settings.toml", text);
    ASSERT_TRUE(remember_choice(platform_, {{"speak", "false"}}));
  }
  EXPECT_EQ(contents("settings.broken.toml"), "brain = \"codex\"\nspeak = yes\n");
  EXPECT_EQ(contents("settings.broken 2.toml"), "second\n");
  EXPECT_EQ(contents("settings.broken 3.toml"), "the person's own file\n");
  EXPECT_EQ(contents("settings.broken 4.toml"), "third\n");
  EXPECT_EQ(contents("settings.toml"), header + "speak = false\n");
}

TEST_F(SettingsTest, AByteOrderMarkIsNoBrokenFile) {
  put("settings.toml", "\xEF\xBB\xBFvoice = \"boy\"\n");
  Settings settings = load_settings(platform_);
  EXPECT_EQ(settings.warning, std::nullopt);
  EXPECT_EQ(settings.values, (SettingValues{{"voice", "boy"}}));
  ASSERT_TRUE(remember_choice(platform_, {{"speak", "false"}}));
  EXPECT_FALSE(exists("settings.broken.toml"));
  EXPECT_EQ(contents("settings.toml"), header + "speak = false\nvoice = \"boy\"\n");

  // Only at the very start: elsewhere it is a broken line.
  put("settings.toml", "voice = \"boy\"\n\xEF\xBB\xBFspeak = yes\n");
  EXPECT_EQ(load_settings(platform_).warning, std::optional<std::string>(settings_broken_warning));
}

TEST_F(SettingsTest, FileThatIsNotUtf8IsSetAsideToo) {
  put("settings.toml", "voice = \"\xff\"\n");
  ASSERT_TRUE(remember_choice(platform_, {{"speak", "false"}}));
  EXPECT_EQ(contents("settings.broken.toml"), "voice = \"\xff\"\n");
  EXPECT_EQ(contents("settings.toml"), header + "speak = false\n");
}

TEST_F(SettingsTest, BrokenFileThatCannotBeSetAsideIsNotOverwritten) {
  put("settings.toml", "speak = yes\n");
  // Every name a copy may take is in use.
  fs::create_directories(data_ / "settings.broken.toml" / "in the way");
  for (int n = 2; n < 10000; ++n)
    fs::create_directories(data_ / ("settings.broken " + std::to_string(n) + ".toml"));
  EXPECT_EQ(remember_choice(platform_, {{"voice", "boy"}}), fail(remember_failed_sentence));
  EXPECT_EQ(contents("settings.toml"), "speak = yes\n");
  EXPECT_TRUE(fs::is_directory(data_ / "settings.broken.toml" / "in the way"));
}

TEST_F(SettingsTest, FileThatCannotBeReadNowIsLeftAlone) {
  // Stand-ins for a file that another program holds for a moment: a folder in
  // its place (cannot be replaced either) and a link to itself (reading fails,
  // but a save would replace it).
  const fs::path path = data_ / "settings.toml";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"folder", [&] { fs::create_directories(path); }},
      {"link to itself",
       [&] {
         fs::create_directories(data_);
         fs::create_symlink(path, path);
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    make();
    Settings settings = load_settings(platform_);
    EXPECT_TRUE(settings.values.empty());
    EXPECT_EQ(settings.warning, std::optional<std::string>(settings_unreadable_warning));
    EXPECT_EQ(remember_choice(platform_, {{"voice", "boy"}}), fail(remember_failed_sentence));
    const fs::file_status still = fs::symlink_status(path);
    EXPECT_TRUE(fs::is_directory(still) || fs::is_symlink(still));
    EXPECT_FALSE(exists("settings.broken.toml"));
  }
}

TEST_F(SettingsTest, NoDataFolder) {
  platform_.roaming_dir.reset();
  EXPECT_EQ(settings_path(platform_), std::nullopt);
  Settings settings = load_settings(platform_);
  EXPECT_TRUE(settings.values.empty());
  EXPECT_EQ(settings.warning, std::nullopt);
  EXPECT_EQ(read_setting(platform_, "brain"), std::nullopt);
  EXPECT_EQ(remember_choice(platform_, {{"voice", "boy"}}), fail(remember_failed_sentence));
  set_variable("SORVEL_BRAIN", "claude");
  EXPECT_EQ(read_setting(platform_, "brain"), "claude");
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
  put("settings.toml", "voice = \"girl\"\n");
  fs::create_directories(data_ / "settings.toml.new");
  EXPECT_EQ(remember_choice(platform_, {{"voice", "boy"}}), fail(remember_failed_sentence));
  EXPECT_EQ(contents("settings.toml"), "voice = \"girl\"\n");
}

TEST_F(SettingsTest, FirstChangeMakesTheDataFolder) {
  ASSERT_FALSE(fs::exists(data_));
  ASSERT_TRUE(remember_choice(platform_, {{"brain", "claude"}}));
  EXPECT_EQ(contents("settings.toml"), header + "brain = \"claude\"\n");
}

// --- several threads ------------------------------------------------------------------

TEST_F(SettingsTest, ATakeoverNeverOverwritesAChangeMadeMeanwhile) {
  // Readers that find no settings.toml take the older files over while a
  // change writes the first settings.toml; the change must survive.
  constexpr int rounds = 150, readers = 3;
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    std::error_code ignored;
    fs::remove(data_ / "settings.toml", ignored);
    put("brain.txt", "codex\n");
    std::barrier together(readers + 1);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&] {
        together.arrive_and_wait();
        for (int i = 0; i < 5; ++i) (void)load_settings(platform_);
      });
    }
    together.arrive_and_wait();
    EXPECT_TRUE(remember_choice(platform_, {{"voice", "boy"}}));
    for (auto& t : threads) t.join();
    const SettingValues values = load_settings(platform_).values;
    if (values != SettingValues{{"brain", "codex"}, {"voice", "boy"}}) ++lost;
  }
  EXPECT_EQ(lost, 0);
}

TEST_F(SettingsTest, ConcurrentChangesAreAllKeptAndReadersSeeWholeFiles) {
  constexpr int writers = 4, rounds = 25;
  std::atomic<bool> reader_saw_damage = false;
  std::atomic<bool> writing = true;
  std::thread reader([&] {
    while (writing) {
      if (load_settings(platform_).warning) reader_saw_damage = true;
    }
  });
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < rounds; ++r)
        EXPECT_TRUE(remember_choice(platform_, {{"writer_" + std::to_string(w), std::to_string(r)}}));
    });
  }
  for (auto& t : threads) t.join();
  writing = false;
  reader.join();
  EXPECT_FALSE(reader_saw_damage);
  SettingValues values = load_settings(platform_).values;
  ASSERT_EQ(values.size(), static_cast<std::size_t>(writers));
  for (int w = 0; w < writers; ++w)
    EXPECT_EQ(values["writer_" + std::to_string(w)], std::to_string(rounds - 1));
}

}  // namespace
}  // namespace sorvel

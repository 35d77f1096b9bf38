#include "app_run/run.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "voice/models.h"
#include "voice/pack.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::TempFolder;
using T = AppMode::Tag;

class RunAppTest : public ::testing::Test {
 protected:
  RunAppTest() : platform(std::make_shared<FakePlatform>()) { platform->roaming_dir = data.path(); }

  // A platform on which this copy is the first and the windows can be made.
  void first_copy(int pending_signals = 0) {
    platform->instance_signals = std::make_shared<std::atomic<int>>(pending_signals);
    platform->native_window_result = done();
  }
  Done run(AppMode mode, bool toggle = false) {
    return run_app(mode, toggle, platform, console, std::nullopt);
  }
  std::filesystem::path file(const char* name) { return data.path() / name; }

  TempFolder data{"app-run"};
  std::shared_ptr<FakePlatform> platform;
  testing::CapturedConsole console;
};

TEST_F(RunAppTest, ASecondCopyFailsUnlessToggledOrWoken) {
  Done second = run({T::Start, ""});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Sorvel is running already.");

  EXPECT_TRUE(run({T::App, ""}, true));  // the platform signalled the running copy
  EXPECT_EQ(platform->instance_claims, (std::vector<bool>{false, true}));
  EXPECT_EQ(platform->wake_calls, 0);

  EXPECT_FALSE(run({T::App, ""}));  // no window of the running copy to wake
  platform->wake_result = true;
  EXPECT_TRUE(run({T::App, ""}));
  EXPECT_EQ(platform->wake_calls, 2);
  EXPECT_TRUE(platform->native_window_asks.empty());
  EXPECT_EQ(console.out_text + console.err_text, "");
}

TEST_F(RunAppTest, DemoClaimsNothingAndShowsItsWindowsInCaptures) {
  Done demo = run({T::Demo, ""});
  EXPECT_EQ(demo.error(), "I could not make my window.");
  EXPECT_TRUE(platform->instance_claims.empty());
  EXPECT_EQ(platform->native_window_asks, std::vector<bool>{false});
}

TEST_F(RunAppTest, AWindowFailureEndsTheRunWithItsSentence) {
  platform->instance_signals = std::make_shared<std::atomic<int>>(0);
  EXPECT_EQ(run({T::Start, ""}).error(), "I could not make my window.");
  EXPECT_EQ(platform->native_window_asks, std::vector<bool>{true});
}

TEST_F(RunAppTest, AnInputWatchFailureEndsTheRunWithItsSentence) {
  first_copy();
  platform->watch_input_result = fail("I cannot see your mouse and keyboard.");
  EXPECT_EQ(run({T::Start, ""}).error(), "I cannot see your mouse and keyboard.");
  EXPECT_FALSE(std::filesystem::exists(file("door.txt")));
}

TEST_F(RunAppTest, StartWritesBothDoorFilesAndRemovesThemAtTheEnd) {
  first_copy();
  std::mutex seen_lock;
  std::optional<std::string> door, addon;
  platform->on_sleep = [&](Duration) {
    std::lock_guard g(seen_lock);
    if (door) return;
    auto d = read_whole_file(file("door.txt"));
    auto a = read_whole_file(file("add-on-door.txt"));
    if (!d || !a) return;
    door = *d;
    addon = *a;
    platform->instance_signals->store(1);  // a later `app --toggle`
  };
  ASSERT_TRUE(run({T::Start, ""}));
  ASSERT_TRUE(door && addon);
  const std::regex line("([0-9]+) ([0-9a-f]{32})\npid " + std::to_string(own_process_id()));
  std::smatch d, a;
  ASSERT_TRUE(std::regex_match(*door, d, line)) << *door;
  ASSERT_TRUE(std::regex_match(*addon, a, line)) << *addon;
  EXPECT_EQ(d[1], a[1]);
  EXPECT_NE(d[2], a[2]);
  EXPECT_NE(d[1], "0");
  EXPECT_FALSE(std::filesystem::exists(file("door.txt")));
  EXPECT_FALSE(std::filesystem::exists(file("add-on-door.txt")));
  // Voice cannot run on the fake, and says so on its own line.
  EXPECT_NE(console.err_text.find(" Sorvel runs without it.\n"), std::string::npos) << console.err_text;
  EXPECT_EQ(console.out_text, "");
}

TEST_F(RunAppTest, ADoorFileChangedByHandStays) {
  first_copy();
  std::atomic<bool> edited{false};
  platform->on_sleep = [&](Duration) {
    if (edited || !std::filesystem::exists(file("add-on-door.txt"))) return;
    if (!edited.exchange(true)) {
      (void)write_file_flushed(file("door.txt"), "edited");
      platform->instance_signals->store(1);
    }
  };
  ASSERT_TRUE(run({T::Start, ""}));
  EXPECT_EQ(read_whole_file(file("door.txt")).value_or(""), "edited");
  EXPECT_FALSE(std::filesystem::exists(file("add-on-door.txt")));
}

TEST_F(RunAppTest, DoPrintsItsExchangeAndLeavesNothingBehind) {
  first_copy();
  ASSERT_TRUE(run({T::Do, "what time is it"}));
  // No brain is chosen here, so the brain checks answer.
  EXPECT_EQ(console.out_text, "You: what time is it\n(Choose a brain first: sorvel brain)\n");
  EXPECT_FALSE(std::filesystem::exists(file("door.txt")));
  EXPECT_FALSE(std::filesystem::exists(file("add-on-door.txt")));
}

TEST_F(RunAppTest, ADoorThatCannotWriteItsFilesFailsTheStartAndUnwinds) {
  first_copy();
  (void)write_file_flushed(data.path() / "not-a-folder", "x");
  platform->roaming_dir = data.path() / "not-a-folder" / "Sorvel";
  Done started = run({T::Do, "hello"});
  EXPECT_EQ(started.error(), "My tool server could not start.");
  EXPECT_EQ(console.out_text, "");
}

TEST_F(RunAppTest, EachModeStartsItsOwnPartsAndEndsOnAToggle) {
  // What each start shows: its lines, the door file, whether the voice start
  // was tried (the fake has none, so it says it runs without it) and whether
  // a page window was asked for (the fake's cannot open).
  struct Case {
    AppMode mode;
    std::string out;
    bool door;
    bool voice;
    bool page;
  } cases[] = {
      {{T::Start, ""}, "", true, true, false},
      {{T::App, ""}, "", true, true, true},
      {{T::TryScenario, "notepad"},
       "Hands off. Touch the mouse or keyboard to pause me. Esc twice stops.\n",
       false,
       false,
       false},
      {{T::TryScenario, "background"},
       "Use your mouse and keyboard as you like. Esc twice stops.\n",
       true,
       false,
       false},
      {{T::TryBrain, ""}, "", true, true, false},
      {{T::TryApp, ""}, "", true, true, true},
      {{T::TryVoice, ""}, "I repeat what I hear. Nothing is sent anywhere.\n", false, true, false},
      {{T::TryInstant, ""}, "Only instant commands work. No brain is asked.\n", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode.tag));
    platform = std::make_shared<FakePlatform>();
    platform->roaming_dir = data.path();
    first_copy();
    std::atomic<bool> door_seen{false}, signalled{false};
    platform->on_sleep = [&](Duration now) {
      if (std::filesystem::exists(file("door.txt"))) door_seen = true;
      // A try scenario starts from the UI loop after a second, so its copy
      // is signalled once the scenario's line is out. The watchdog's sleeps
      // move the clock on while the start-up still writes files, so a copy
      // with a door is signalled only once the door is up.
      bool printed;
      {
        std::lock_guard g(console.lock);
        printed = !console.out_text.empty();
      }
      if ((c.out.empty() || printed) && (door_seen || !c.door) && now >= Duration(2s) &&
          !signalled.exchange(true))
        platform->instance_signals->store(1);
    };
    console.out_text.clear();
    console.err_text.clear();
    ASSERT_TRUE(run(c.mode));
    if (c.mode.tag == T::TryScenario) {
      // The scenario runs on and ends with its own lines, whatever stopped it.
      EXPECT_TRUE(console.out_text.starts_with(c.out)) << console.out_text;
      EXPECT_TRUE(console.out_text.ends_with("\nClick the X on Sorvel to close.\n")) << console.out_text;
    } else {
      EXPECT_EQ(console.out_text, c.out);
    }
    EXPECT_EQ(door_seen.load(), c.door);
    EXPECT_FALSE(std::filesystem::exists(file("door.txt")));
    EXPECT_EQ(console.err_text.find(" Sorvel runs without it.\n") != std::string::npos, c.voice)
        << console.err_text;
    EXPECT_EQ(console.err_text.find("The window could not open. Sorvel runs without its window.\n") !=
                  std::string::npos,
              c.page)
        << console.err_text;
    // Every one of these claims the one instance and keeps its windows out of
    // screen pictures.
    EXPECT_EQ(platform->instance_claims, std::vector<bool>{false});
    EXPECT_EQ(platform->native_window_asks, std::vector<bool>{true});
  }
}

// A local data folder with every voice file in place.
void install_voice(FakePlatform& platform, const std::filesystem::path& local) {
  platform.local_dir = local;
  std::vector<std::filesystem::path> files{local / "whisper" / "whisper-server.exe"};
  for (const char* name :
       {"sherpa-onnx-c-api.dll", "model.onnx", "voices.bin", "tokens.txt", "lexicon-us-en.txt"})
    files.push_back(local / "voice" / name);
  if (auto model = hearing_model_path(platform, current_hearing_model(platform))) files.push_back(*model);
  for (const auto& f : files) {
    std::filesystem::create_directories(f.parent_path());
    ASSERT_TRUE(write_file_flushed(f, "x"));
  }
  ASSERT_TRUE(voice_readiness(platform));
}

TEST_F(RunAppTest, WithVoiceATakenTalkKeyIsSaidAndTheVoiceStopsAtTheEnd) {
  first_copy(1);
  TempFolder local("app-run-local");
  install_voice(*platform, local.path());
  ASSERT_TRUE(run({T::Start, ""}));
  EXPECT_EQ(console.err_text,
            "The talk key could not be watched. Choose another one: sorvel voice key ctrl+alt+m\n");
}

TEST_F(RunAppTest, AFailedStartAfterTheVoiceStartedStopsTheVoiceAgain) {
  first_copy();
  TempFolder local("app-run-local");
  install_voice(*platform, local.path());
  (void)write_file_flushed(data.path() / "not-a-folder", "x");
  platform->roaming_dir = data.path() / "not-a-folder" / "Sorvel";
  EXPECT_EQ(run({T::Start, ""}).error(), "My tool server could not start.");
}

TEST_F(RunAppTest, StoresThatCannotBeReadNowAreSaidAndLeftAsTheyAre) {
  first_copy(1);
  // A folder in a file's place cannot be read, also by root.
  for (const char* name : {"history.jsonl", "saved-steps.json", "timers.txt"})
    std::filesystem::create_directories(file(name));
  ASSERT_TRUE(run({T::Start, ""}));
  for (const char* name : {"history.jsonl", "saved-steps.json", "timers.txt"}) {
    EXPECT_NE(console.err_text.find(std::string("I could not read ") + name + " now ("), std::string::npos)
        << console.err_text;
    EXPECT_TRUE(std::filesystem::is_directory(file(name)));
  }
}

TEST(AppRunFiles, TheExchangeOfDo) {
  std::vector<SaidLine> lines{{"what time is it", {}, 1, SaidLineKind::You},
                              {"It is noon.", {}, 2, SaidLineKind::Sorvel},
                              {"Look at Sorvel", {}, 3, SaidLineKind::Note},
                              {"Keep these steps?", {}, 4, SaidLineKind::Keep}};
  EXPECT_EQ(exchange_text(lines),
            "You: what time is it\nSorvel: It is noon.\n(Look at Sorvel)\n(Keep these steps?)\n");
}

}  // namespace
}  // namespace sorvel

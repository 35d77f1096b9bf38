#include "window/state_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "voice/pack.h"
#include "voice/who.h"
#include "window/page_rig.h"
#include "window/state.h"

namespace sorvel {
namespace {

using testing::HostEnv;
using testing::TempFolder;
namespace fs = std::filesystem;

void put(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_whole_file(file, text));
}

// A computer with a bit of everything the poll's file answers read: three
// PATH folders (Codex in one, one missing), a home, two model folders in the
// models folder and a chosen one beside them, settings, some voice files.
struct Disk {
  Disk() {
    fake->roaming_dir = top.path() / "roaming";
    fake->local_dir = top.path() / "local";
    fs::create_directories(bin_a);
    fs::create_directories(bin_b);
    fs::create_directories(home);
    put(bin_b / "codex.exe");
    put(models / "one" / "one.gguf");
    put(models / "two" / "two.gguf");
    put(chosen / "mine.gguf");
    settings("brain = \"local " + path_to_utf8(chosen) + "\"\nmodels_folder = \"" + path_to_utf8(models) +
             "\"\n");
    put(*voice_folder(*fake) / "model.onnx");
    put(*voice_folder(*fake) / std::string(speaker_model_file_name));
  }
  void settings(const std::string& text) { put(*fake->roaming_dir / "settings.toml", text); }
  fs::path codex_home() const { return *fake->roaming_dir / "codex" / "home"; }

  TempFolder top{"poll-files"};
  std::shared_ptr<testing::FakePlatform> fake = std::make_shared<testing::FakePlatform>();
  fs::path bin_a = top.path() / "tools" / "a";
  fs::path bin_b = top.path() / "tools" / "b";
  fs::path home = top.path() / "home";
  fs::path models = top.path() / "models";
  fs::path chosen = top.path() / "chosen";
  fs::path bin_missing = top.path() / "missing" / "bin";
  HostEnv path{"PATH", path_to_utf8(bin_a) + ";" + path_to_utf8(bin_b) + ";" + path_to_utf8(bin_missing)};
  HostEnv profile{"USERPROFILE", path_to_utf8(home)};
  HostEnv brain{setting_variable("brain"), std::nullopt};
  HostEnv models_variable{setting_variable("models_folder"), std::nullopt};
  std::optional<HostEnv> changed_path;
};

constexpr PollFileAsk everything{.brains = true, .voice_files = true, .voice_id = true};

TEST(PollFiles, KeptAnswersAreTheFreshOnesAfterEveryKindOfChange) {
  struct Case {
    const char* change;
    std::function<void(Disk&)> make;
    // For a change made in steps with polls between them.
    std::function<void(Disk&, const std::function<void()>& poll)> steps = nullptr;
  };
  const Case cases[] = {
      {"a program added to a PATH folder", [](Disk& d) { put(d.bin_a / "claude.exe"); }},
      {"a program removed from a PATH folder", [](Disk& d) { fs::remove(d.bin_b / "codex.exe"); }},
      {"a program renamed in a PATH folder",
       [](Disk& d) { fs::rename(d.bin_b / "codex.exe", d.bin_b / "codex.old"); }},
      {"a PATH folder's parent renamed",
       [](Disk& d) { fs::rename(d.top.path() / "tools", d.top.path() / "t2"); }},
      {"a missing PATH folder made with a program in it", [](Disk& d) { put(d.bin_missing / "claude.exe"); }},
      {"folders made down to the home's program",
       [](Disk& d) { put(d.home / ".local" / "bin" / "claude.exe"); }},
      {"PATH changed",
       [](Disk& d) {
         put(d.top.path() / "other" / "claude.exe");
         d.changed_path.emplace("PATH", path_to_utf8(d.top.path() / "other"));
       }},
      {"the settings rewritten",
       [](Disk& d) {
         d.settings("models_folder = \"" + path_to_utf8(d.models) + "\"\nbrain = \"codex\"\n");
       }},
      {"the settings written in place",
       [](Disk& d) {
         std::ofstream out(*d.fake->roaming_dir / "settings.toml", std::ios::trunc);
         out << "brain = \"codex\"\n";
       }},
      {"a model file added to the chosen folder", [](Disk& d) { put(d.chosen / "second.gguf"); }},
      {"the chosen folder's model removed", [](Disk& d) { fs::remove(d.chosen / "mine.gguf"); }},
      {"a model folder made in the models folder", [](Disk& d) { put(d.models / "three" / "three.gguf"); }},
      {"a model file renamed in a model folder",
       [](Disk& d) { fs::rename(d.models / "two" / "two.gguf", d.models / "two" / "two.txt"); }},
      {"the models folder renamed", [](Disk& d) { fs::rename(d.models, d.top.path() / "models-old"); }},
      {"a new models folder made where the old one was renamed from, then filled", nullptr,
       [](Disk& d, const std::function<void()>& poll) {
         fs::rename(d.models, d.top.path() / "models-old");
         poll();
         put(d.models / "one" / "one.gguf");
         poll();
         put(d.models / "three" / "three.gguf");
       }},
      {"the models folder named in the environment",
       [](Disk& d) {
         put(d.top.path() / "elsewhere" / "four" / "four.gguf");
         d.changed_path.emplace(setting_variable("models_folder"), path_to_utf8(d.top.path() / "elsewhere"));
       }},
      {"Codex signed in", [](Disk& d) { put(d.codex_home() / "auth.json"); }},
      {"a voice file added", [](Disk& d) { put(*whisper_folder(*d.fake) / "whisper-server.exe"); }},
      {"the voice folder removed", [](Disk& d) { fs::remove_all(*voice_folder(*d.fake)); }},
      {"the data folder moved", [](Disk& d) { d.fake->local_dir = d.top.path() / "local2"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Disk disk;
    PollFiles kept;
    // Twice: the first answers may have written Codex's configuration.
    (void)kept.answers(*disk.fake, everything);
    const PollFileAnswers before = *kept.answers(*disk.fake, everything);
    EXPECT_EQ(before, read_poll_files(*disk.fake, everything));
    if (c.steps)
      c.steps(disk, [&] {
        EXPECT_EQ(*kept.answers(*disk.fake, everything), read_poll_files(*disk.fake, everything));
      });
    else
      c.make(disk);
    const PollFileAnswers fresh = read_poll_files(*disk.fake, everything);
    EXPECT_FALSE(before == fresh) << "the change does not show in the answers";
    EXPECT_EQ(*kept.answers(*disk.fake, everything), fresh);
    EXPECT_EQ(*kept.answers(*disk.fake, everything), read_poll_files(*disk.fake, everything));
  }
}

TEST(PollFiles, AnswersAreKeptUntilSomethingChangesAndEachAskIsItsOwn) {
  Disk disk;
  const fs::path unrelated = disk.top.path() / "unrelated";
  fs::create_directories(unrelated);
  PollFiles kept;
  (void)kept.answers(*disk.fake, everything);
  const std::shared_ptr<const PollFileAnswers> first = kept.answers(*disk.fake, everything);
  // The same answers, not worked out again.
  EXPECT_EQ(kept.answers(*disk.fake, everything).get(), first.get());
  // A file no answer reads changes nothing.
  put(unrelated / "notes.txt");
  EXPECT_EQ(kept.answers(*disk.fake, everything).get(), first.get());

  // Codex's configuration changed by another program is written back by
  // the next poll, as every poll did before its answers were kept.
  const fs::path config = disk.codex_home() / "config.toml";
  const auto ours = read_whole_file(config);
  ASSERT_TRUE(ours);
  put(config, "changed");
  (void)kept.answers(*disk.fake, everything);
  EXPECT_EQ(read_whole_file(config).value_or(""), *ours);

  const PollFileAsk brains_only{.brains = true};
  const PollFileAnswers brains = *kept.answers(*disk.fake, brains_only);
  EXPECT_EQ(brains, read_poll_files(*disk.fake, brains_only));
  const PollFileAnswers all = *kept.answers(*disk.fake, everything);
  EXPECT_EQ(all, read_poll_files(*disk.fake, everything));
  EXPECT_FALSE(all == brains);
}

TEST(PollFiles, TheWatchesAreLetGoOnceThePollsStopAndTakenAgainByTheNext) {
  // A watch holds its folder open, which stops the person renaming a folder
  // above it, so a closed page must not keep them.
  Disk disk;
  PollFiles kept;
  const PollFileAnswers first = *kept.answers(*disk.fake, everything);
  const std::size_t watched = kept.folders_watched();
  ASSERT_GT(watched, 0u);
  // Polls still coming: everything is held.
  disk.fake->advance(poll_files_quiet - std::chrono::seconds(1));
  kept.let_go_when_quiet(*disk.fake, poll_files_quiet);
  EXPECT_EQ(kept.folders_watched(), watched);
  (void)kept.answers(*disk.fake, everything);
  disk.fake->advance(poll_files_quiet - std::chrono::seconds(1));
  kept.let_go_when_quiet(*disk.fake, poll_files_quiet);
  EXPECT_EQ(kept.folders_watched(), watched);
  // Quiet for the whole time: all let go.
  disk.fake->advance(std::chrono::seconds(1));
  kept.let_go_when_quiet(*disk.fake, poll_files_quiet);
  EXPECT_EQ(kept.folders_watched(), 0u);
  // A change made meanwhile is no watch's to tell, and the next poll sees it.
  put(disk.models / "three" / "three.gguf");
  const PollFileAnswers again = *kept.answers(*disk.fake, everything);
  EXPECT_EQ(again.brains.locals.size(), first.brains.locals.size() + 1);
  EXPECT_EQ(again, read_poll_files(*disk.fake, everything));
  // Watched again, the new model's folder too.
  EXPECT_EQ(kept.folders_watched(), watched + 1);
}

TEST(PollFiles, WhatCannotBeWatchedIsLookedAtEveryTime) {
  // A models folder named relative to the current folder: no watch can
  // stand for it.
  Disk disk;
  const fs::path relative = fs::relative(disk.models, fs::current_path());
  disk.settings("models_folder = \"" + path_to_utf8(relative) + "\"\n");
  PollFiles kept;
  const PollFileAnswers before = *kept.answers(*disk.fake, everything);
  EXPECT_EQ(before.brains.locals.size(), 2u);
  put(disk.models / "three" / "three.gguf");
  EXPECT_EQ(kept.answers(*disk.fake, everything)->brains.locals.size(), 3u);
}

TEST(PageState, AProgramInstalledBetweenPollsShowsInTheNextPoll) {
  testing::PageRig page;
  TempFolder bin("poll-bin");
  HostEnv path("PATH", path_to_utf8(bin.path()));
  HostEnv profile("USERPROFILE", path_to_utf8(bin.path()));
  const auto claude_code = [&] {
    return nlohmann::json::parse(page_state_json(*page.server, "").body)["choices"][0]["problem"];
  };
  EXPECT_EQ(claude_code(), "Claude Code is not installed.");
  EXPECT_EQ(claude_code(), "Claude Code is not installed.");
  put(bin.path() / "claude.exe");
  EXPECT_EQ(claude_code(), nullptr);
  fs::remove(bin.path() / "claude.exe");
  EXPECT_EQ(claude_code(), "Claude Code is not installed.");
}

}  // namespace
}  // namespace sorvel

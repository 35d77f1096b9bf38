#include "window/state.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "system/files.h"
#include "voice/pack.h"
#include "web/setup.h"
#include "window/page_rig.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PageRig;

json poll(PageRig& page, std::string_view query = {}) {
  return json::parse(page_state_json(*page.server, query).body);
}

TEST(PageState, AnswersTheWholeStateInKeyOrder) {
  PageRig page;
  page.server->brains_offered = false;
  page.rig->said->push_said_line(SaidLineKind::You, "open notes");
  page.rig->said->push_said_line(SaidLineKind::Sorvel, "Done.", 1999600us);
  page.rig->enter(ControlPhase::Typing);
  page.rig->link.set_answer("It broke.");
  const Done voice = voice_readiness(*page.rig->fake);
  const std::string folder = path_to_utf8(*add_on_folder(*page.rig->fake));
  const std::string expected =
      R"({"acts":true,"addOn":{"asked":false,"folder":)" + json(folder).dump() +
      R"(,"here":true,"ready":false},"answerOnly":false,"brain":null,"brains":false,"choices":[],"closing":false,)"
      R"("history":0,"job":null,"lines":[{"number":1,"text":"open notes","took":null,"who":"you"},)"
      R"({"number":2,"text":"Done.","took":1999,"who":"sorvel"},{"number":3,"text":"It broke.","took":null,"who":"note"}],"mood":"error","open":{"number":0,"place":""},)"
      R"("private":false,"problem":"It broke.","question":null,"routines":0,"setupDone":false,"state":"typing",)"
      R"("theme":"system","voice":{"ready":false,"why":)" +
      json(voice ? std::string("Voice is off in this mode.") : voice.error()).dump() +
      R"(},"way":"do","words":null})";
  EXPECT_EQ(page_state_json(*page.server, "").body, expected);
}

TEST(PageState, TheAfterNumberPicksTheNewLines) {
  PageRig page;
  for (const char* text : {"one", "two", "three"}) page.rig->said->push_said_line(SaidLineKind::Note, text);
  struct Case {
    const char* query;
    std::size_t lines;
  };
  for (const Case& c : {Case{"", 3},
                        {"after=", 3},
                        {"after=x1", 3},
                        {"after=1x", 3},
                        {"after=-1", 3},
                        {"after=+", 3},
                        {"after=99999999999999999999", 3},
                        {"after=+2", 1},
                        {"x=1&after=2&after=0", 1},
                        {"after=2&", 1},
                        {"xafter=2", 3},
                        {"after=3", 0},
                        {"after=9", 0}}) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(poll(page, c.query)["lines"].size(), c.lines);
  }
}

TEST(PageState, PhasesWaysAndSettingsBecomeTheirWords) {
  PageRig page;
  struct Case {
    ControlPhase phase;
    const char* state;
    const char* mood;
  };
  for (const Case& c : {Case{ControlPhase::Ready, "ready", "idle"},
                        {ControlPhase::Listening, "listening", "listening"},
                        {ControlPhase::Working, "running", "working"},
                        {ControlPhase::Confirming, "asking", "asking"},
                        {ControlPhase::Paused, "paused", "paused"},
                        {ControlPhase::Typing, "typing", "editing"},
                        {ControlPhase::Stopped, "stopped", "stopped"}}) {
    page.rig->enter(c.phase);
    const json got = poll(page);
    EXPECT_EQ(got["state"], c.state);
    EXPECT_EQ(got["mood"], c.mood);
  }
  page.server->way->guide = true;
  page.server->way->background = true;
  EXPECT_EQ(poll(page)["way"], "guide");
  page.server->answer_only->store(true);
  EXPECT_EQ(poll(page)["way"], "answer");
  for (auto [theme, shown] : {std::pair{"Dark", "system"}, {"blue", "system"}, {"light", "light"}}) {
    ASSERT_TRUE(remember_choice(*page.rig->fake, {{"theme", theme}, {"setup", "done "}}));
    EXPECT_EQ(poll(page)["theme"], shown);
    EXPECT_EQ(poll(page)["setupDone"], false);
  }
}

TEST(PageState, TheJobShowsItsPhaseAndTime) {
  PageRig page;
  auto jobs = std::make_shared<JobSlot>();
  page.server->jobs = jobs;
  EXPECT_EQ(poll(page)["job"], nullptr);
  auto job = std::make_shared<JobState>();
  job->id = "j1";
  job->request = "tidy the folder";
  job->folder = page.data() / "Photos";
  job->started = 10s;
  job->answer = "Tidied.";
  job->stop = true;
  jobs->job = job;
  page.rig->fake->now = 12s;
  json got = poll(page)["job"];
  EXPECT_EQ(got["phase"], "stopping");
  EXPECT_EQ(got["answer"], "");
  EXPECT_EQ(got["tookMs"], 2000);
  EXPECT_EQ(got["folder"], "Photos");
  EXPECT_EQ(got["doer"], "Claude Code");
  job->phase = JobPhase::Stopped;
  job->ended = 5s;
  got = poll(page)["job"];
  EXPECT_EQ(got["phase"], "stopped");
  EXPECT_EQ(got["answer"], "Tidied.");
  EXPECT_EQ(got["tookMs"], 0);
}

TEST(PageState, VoiceIdShowsTheLearningRound) {
  PageRig page;
  auto voice = std::make_shared<VoiceLearning>(page.rig->fake);
  page.server->voice = voice;
  struct Case {
    std::size_t prints, made;
    bool adding;
    std::uint64_t of;
    std::size_t sentence;
  };
  for (const Case& c :
       {Case{1, 0, true, 3, 0}, {1, 2, true, 3, 2}, {0, 0, false, 6, 0}, {0, 7, false, 6, 5}}) {
    {
      std::lock_guard g(voice->lock);
      voice->prints.assign(c.prints, VoicePrint{});
      voice->recordings.emplace(c.made, VoicePrint{});
      voice->adding = c.adding;
    }
    const json learning = poll(page)["voice"]["id"]["learning"];
    EXPECT_EQ(learning["number"], c.made + 1);
    EXPECT_EQ(learning["of"], c.of);
    EXPECT_EQ(learning["sentence"], learning_sentences[c.sentence]);
  }
  for (auto [prints, learned, can_add] : {std::tuple{0, false, false}, {1, true, true}, {4, true, false}}) {
    {
      std::lock_guard g(voice->lock);
      voice->prints.assign(prints, VoicePrint{});
      voice->recordings.reset();
    }
    const json id = poll(page)["voice"]["id"];
    EXPECT_EQ(id["learned"], learned);
    EXPECT_EQ(id["canAdd"], can_add);
    EXPECT_EQ(id["learning"], nullptr);
  }
  const std::string text = page_state_json(*page.server, "").body;
  EXPECT_NE(text.find(R"("wake":false,"why":null)"), std::string::npos);
  EXPECT_LT(text.find("\"learned\""), text.find("\"learning\""));
}

TEST(PageState, ABrainEntryIsChosenOnlyWhenItIsTheSameBrain) {
  const BrainListEntry local{BrainChoice::local("C:/models/a"), std::nullopt};
  EXPECT_EQ(
      page_choice_json(local, BrainChoice::local("C:/models/a")).dump(),
      R"({"about":"Local model, C:/models/a. Free. Nothing leaves this PC.","chosen":true,"name":"local C:/models/a","problem":null})");
  EXPECT_EQ(page_choice_json(local, BrainChoice::local("C:/models/b"))["chosen"], false);
  EXPECT_EQ(page_choice_json(local, std::nullopt)["chosen"], false);
  const BrainListEntry claude{BrainChoice(BrainChoice::Kind::Claude), "Add a Claude API key first."};
  EXPECT_EQ(page_choice_json(claude, BrainChoice::local("x"))["problem"], "Add a Claude API key first.");
}

TEST(PageState, APollAndTheViewsWriteNoFile) {
  PageRig page;
  auto files = [&] {
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(page.folder.path()))
      seen.emplace_back(path_to_utf8(entry.path()), entry.last_write_time());
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  const auto before = files();
  for (int i = 0; i < 3; ++i) (void)page_state_json(*page.server, "after=0");
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace sorvel

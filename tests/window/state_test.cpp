#include "window/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mcp.h"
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

std::vector<std::uint64_t> numbers(const json& lines) {
  std::vector<std::uint64_t> out;
  for (const json& line : lines) out.push_back(line["number"]);
  return out;
}

std::vector<std::uint64_t> span(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t n = from; n <= to; ++n) out.push_back(n);
  return out;
}

// The lines' texts are kept from one poll to the next: each poll still sees
// what the said-log holds at its own moment, whatever another poll asked.
TEST(PageState, KeptLinesFollowTheSaidLogFromPollToPoll) {
  PageRig page;
  EXPECT_EQ(poll(page, "after=0")["lines"], json::array());
  page.rig->said->push_said_line(SaidLineKind::You, "one");
  page.rig->said->push_said_line(SaidLineKind::Sorvel, "two", 1500ms);
  EXPECT_EQ(numbers(poll(page, "after=0")["lines"]), span(1, 2));
  // A line said between two polls shows in the second, for a poll that has
  // seen everything and for one that asks from the start.
  page.rig->said->push_said_line(SaidLineKind::Note, "three");
  json lines = poll(page, "after=2")["lines"];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "three");
  EXPECT_EQ(lines[0]["who"], "note");
  EXPECT_EQ(numbers(poll(page, "after=0")["lines"]), span(1, 3));
  EXPECT_EQ(poll(page, "after=0")["lines"][1]["took"], 1500);
  EXPECT_EQ(numbers(poll(page, "after=1")["lines"]), span(2, 3));
  EXPECT_EQ(poll(page, "after=3")["lines"], json::array());

  // Past the ring's size the lines that left it are gone for every poll.
  for (int i = 4; i <= 230; ++i) page.rig->said->push_said_line(SaidLineKind::Note, "n" + std::to_string(i));
  EXPECT_EQ(numbers(poll(page, "after=0")["lines"]), span(31, 230));
  EXPECT_EQ(numbers(poll(page, "after=2")["lines"]), span(31, 230));
  EXPECT_EQ(numbers(poll(page, "after=228")["lines"]), span(229, 230));
  lines = poll(page, "after=229")["lines"];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "n230");

  // Another said-log handed to the server: its own lines, never the kept
  // ones of the same numbers.
  page.server->said_log = std::make_shared<SaidLog>();
  page.server->said_log->push_said_line(SaidLineKind::Keep, "fresh");
  lines = poll(page, "after=0")["lines"];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "fresh");
  EXPECT_EQ(lines[0]["who"], "keep");
}

// Texts that JSON escapes or that are not UTF-8 come out as the JSON writer
// writes them, and the lines sit in their place among the keys.
TEST(PageState, KeptLinesAreWrittenAsTheWholeStateWouldBe) {
  PageRig page;
  for (const char* text :
       {"say \"hi\" \\ there", "tab\tand\u0001", "caf\xc3\xa9 \xff\xfe broken", "\u09ac\u09be"})
    page.rig->said->push_said_line(SaidLineKind::Sorvel, text);
  for (const char* query : {"after=0", "after=2", "after=4"}) {
    SCOPED_TRACE(query);
    const std::string body = page_state_json(*page.server, query).body;
    const json parsed = json::parse(body);
    EXPECT_EQ(compact_json(parsed), body);
    json expected = json::array();
    for (const SaidLine& line : page.rig->said->said_lines_since(page_after_number(query)))
      expected.push_back(
          json{{"number", line.number}, {"text", line.text}, {"took", nullptr}, {"who", "sorvel"}});
    EXPECT_EQ(compact_json(parsed["lines"]), compact_json(expected));
  }
  EXPECT_EQ(poll(page, "after=0")["lines"][2]["text"], "caf\u00e9 \ufffd\ufffd broken");
}

// Polls with different after numbers beside lines being said: every reply
// holds an unbroken run of lines, each with its own text, from the first
// after its number (or the oldest kept) to one said by then.
TEST(PageState, PollsBesideNewLinesEachGetTheirOwnRun) {
  PageRig page;
  constexpr std::uint64_t total = 600;
  std::atomic<bool> done{false};
  std::thread sayer([&] {
    for (std::uint64_t i = 1; i <= total; ++i)
      page.rig->said->push_said_line(SaidLineKind::Note, "line " + std::to_string(i));
    done = true;
  });
  std::vector<std::thread> pollers;
  std::atomic<int> faults{0};
  for (std::uint64_t p = 0; p < 3; ++p)
    pollers.emplace_back([&, p] {
      std::uint64_t after = p * 100;
      for (int round = 0; !done || round < 3; ++round) {
        const std::uint64_t said_before = page.rig->said->said_lines_news(0).newest;
        const json lines = poll(page, "after=" + std::to_string(after))["lines"];
        const std::uint64_t said_after = page.rig->said->said_lines_news(0).newest;
        std::uint64_t expect = 0;
        for (const json& line : lines) {
          const std::uint64_t n = line["number"];
          // The first line is the first after `after` that the ring held at
          // some moment between the two readings.
          const std::uint64_t oldest_by_then =
              said_after > SaidLog::max_lines ? said_after - SaidLog::max_lines + 1 : 1;
          const bool first_fine =
              n + SaidLog::max_lines > said_before && n <= std::max(after + 1, oldest_by_then);
          const bool fine = line["text"] == "line " + std::to_string(n) && n > after && n <= said_after &&
                            (expect == 0 ? first_fine : n == expect);
          if (!fine) ++faults;
          expect = n + 1;
        }
        if (expect == 0 ? said_before > after : expect <= said_before) ++faults;
        after = (round % 4 == 3) ? 0 : (expect ? expect - 1 : after);
      }
    });
  sayer.join();
  for (std::thread& t : pollers) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(numbers(poll(page, "after=0")["lines"]), span(total - SaidLog::max_lines + 1, total));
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

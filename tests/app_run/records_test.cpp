#include "app_run/records.h"

#include <gtest/gtest.h>

#include <thread>

#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

TEST(WayFromSetting, EachWordSetsItsOwnFlagOnly) {
  struct Case {
    std::optional<std::string> word;
    bool answer_only, show, guide, background;
  } cases[] = {
      {std::nullopt, false, false, false, false}, {"do", false, false, false, false},
      {"answer", true, false, false, false},      {"show", false, true, false, false},
      {"guide", false, false, true, false},       {"background", false, false, false, true},
      {"sideways", false, false, false, false},   {"Show", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word.value_or("<unset>"));
    // Every flag starts set, so a flag the word leaves alone shows up.
    std::atomic<bool> answer_only{true};
    Way way;
    for (auto* flag : {&way.show, &way.show_once, &way.guide, &way.show_now, &way.guide_now, &way.background,
                       &way.background_now})
      flag->store(true);
    set_way_from_setting(c.word, answer_only, way);
    EXPECT_EQ(answer_only.load(), c.answer_only);
    EXPECT_EQ(way.show.load(), c.show);
    EXPECT_EQ(way.guide.load(), c.guide);
    EXPECT_EQ(way.background.load(), c.background);
    // The one-request flags never survive a start.
    EXPECT_FALSE(way.show_once.load());
    EXPECT_FALSE(way.show_now.load());
    EXPECT_FALSE(way.guide_now.load());
    EXPECT_FALSE(way.background_now.load());
  }
}

class SayCallbackTest : public ControlFixture {
 protected:
  std::vector<SaidLine> said_lines() const { return said->said_lines_since(0); }
  std::optional<std::string> shown() const {
    return view->with([](const LiveViewFields& f) { return f.shown_text; });
  }
};

TEST_F(SayCallbackTest, EachPhaseLogsAndOnlyAnIdleSorvelSaysAndShows) {
  struct Case {
    From from;
    ControlPhase phase;
    bool said_and_shown;
  } cases[] = {
      {From::Ready, ControlPhase::Ready, true},      {From::Paused, ControlPhase::Paused, true},
      {From::Stopped, ControlPhase::Stopped, true},  {From::Listening, ControlPhase::Listening, false},
      {From::Working, ControlPhase::Working, false}, {From::Confirming, ControlPhase::Confirming, false},
      {From::Typing, ControlPhase::Typing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(control_phase_text(c.phase)));
    ControlRig rig;
    rig.reach(c.from);
    ASSERT_EQ(rig.phase(), c.phase);
    const std::size_t before = rig.said->said_lines_since(0).size();
    SayCallback say = make_say_callback(std::shared_ptr<ControlState>(rig.fake, &rig.control), rig.link);
    say("Job: the report is ready.");
    const auto lines = rig.said->said_lines_since(0);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().kind, SaidLineKind::Sorvel);
    EXPECT_EQ(lines.back().text, "Job: the report is ready.");
    EXPECT_EQ(lines.back().took, std::nullopt);
    const auto shown_text = rig.view->with([](const LiveViewFields& f) { return f.shown_text; });
    EXPECT_EQ(shown_text == std::optional<std::string>("Job: the report is ready."), c.said_and_shown);
  }
}

TEST_F(SayCallbackTest, TheCallOnceFormSaysOnceAndLetsItsPartsGo) {
  auto owned = std::make_shared<ControlState>(fake, link, queue, false);
  std::weak_ptr<ControlState> watch = owned;
  SayOnce say = make_say_once(std::move(owned), link);
  EXPECT_FALSE(say.used());
  say("first");
  EXPECT_TRUE(say.used());
  EXPECT_TRUE(watch.expired());  // the ControlState went with the call
  say("second");
  const auto lines = said_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "first");
  EXPECT_EQ(shown(), "first");
}

TEST_F(ControlFixture, TheShutDownStopsEveryTurnAndTheRunningJob) {
  start();
  JobSlot jobs;
  auto job = std::make_shared<JobState>();
  jobs.job = job;
  std::atomic<bool> job_thread_ended{false};
  // A job thread that runs until its job is told to stop.
  jobs.thread.emplace([job, &job_thread_ended] {
    while (!job->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job_thread_ended = true;
  });
  stop_all_work(control, jobs);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
  EXPECT_TRUE(job->stop.load());
  EXPECT_TRUE(job_thread_ended.load());  // waited for, not left running
  EXPECT_FALSE(jobs.thread.has_value());

  // Without a job or a thread there is nothing more to do.
  JobSlot idle;
  stop_all_work(control, idle);
  EXPECT_EQ(phase(), ControlPhase::Stopped);
}

TEST_F(ControlFixture, TheClosingPageWaitsOnlyWhenItWasPolled) {
  for (bool polled : {false, true}) {
    SCOPED_TRACE(polled);
    fake->sleeps.clear();
    PageServer page(link);
    page.platform = fake;
    auto [tx, rx] = make_channel<Request>();
    page.requests.emplace(std::move(tx));
    page.watch.page_seen = polled;
    close_page(page);
    EXPECT_TRUE(page.closing.load());
    EXPECT_FALSE(page.requests.has_value());
    EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(fake->sleeps,
              polled ? std::vector<Duration>{std::chrono::milliseconds(800)} : std::vector<Duration>{});
  }
}

}  // namespace
}  // namespace sorvel::testing

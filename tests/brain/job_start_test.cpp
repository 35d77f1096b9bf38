#include "brain/job_start.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "brain/way.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(StartJob, RefusalsComeInTheirOrder) {
  struct Case {
    bool no_slot = false;
    bool no_brain = false;  // the instant test mode
    bool running = false;
    bool private_mode = false;
    const char* way = "do";
    bool show_now = false;
    bool can_act = true;
    std::string sentence;
  } cases[] = {
      {.no_slot = true,
       .no_brain = true,
       .running = false,
       .private_mode = true,
       .sentence = "Jobs are not built here."},
      {.no_brain = true,
       .running = true,
       .private_mode = true,
       .sentence = "This test asks no brain, so no job can start."},
      {.running = true,
       .private_mode = true,
       .way = "answer",
       .sentence = "A job is already running. Stop it first, or wait."},
      {.private_mode = true,
       .way = "answer",
       .sentence = "Private mode is on, so nothing may leave this PC. Use the local model, or turn private "
                   "mode off."},
      {.way = "show",
       .show_now = true,
       .sentence = "Show only is on, so I did not do that. Choose \"Do it\" to let me."},
      {.way = "answer", .sentence = "Answer only is on, so I did not do that. Choose \"Do it\" to let me."},
      {.can_act = false, .sentence = "I can start a job only while I may act on this computer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    RequestRig rig;
    HostEnv private_mode("SORVEL_PRIVATE", c.private_mode ? "on" : "off");
    if (c.no_slot) rig.context.jobs.reset();
    rig.context.brain_allowed = !c.no_brain;
    if (c.running) rig.context.jobs->job = std::make_shared<JobState>();
    parse_way(*rig.context.way, *rig.context.answer_only, c.way);
    rig.context.way->show_now = c.show_now;
    rig.fake->caps.can_act = c.can_act;
    rig.fake->clock_step = 1250ms;

    start_job(rig.context, "as a job: tidy my downloads", "tidy my downloads", std::nullopt);

    EXPECT_EQ(rig.last_line(), "note: " + c.sentence);
    const auto history = copy_history(*rig.context.history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].brain, "job");
    EXPECT_EQ(history[0].how, "refused");
    EXPECT_EQ(history[0].answer, c.sentence);
    EXPECT_EQ(history[0].request, "as a job: tidy my downloads");
    EXPECT_EQ(history[0].took_ms, 1250u);
  }
}

}  // namespace
}  // namespace sorvel::testing

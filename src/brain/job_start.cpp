#include "brain/job_start.h"

#include <fmt/format.h>

#include "app_run/records.h"
#include "brain/records.h"
#include "brain/way.h"
#include "hands/act.h"
#include "job/folder_rules.h"
#include "job/start.h"
#include "settings.h"
#include "system/files.h"

namespace sorvel {

namespace {

constexpr std::string_view not_started = "The job was not started.";

// Why no job may start now; none when the checks before the folder pass.
std::optional<std::string> refusal(RequestContext& context) {
  if (!context.jobs) return "Jobs are not built here.";
  if (!context.brain_allowed) return "This test asks no brain, so no job can start.";
  {
    std::lock_guard g(context.jobs->job_lock);
    if (context.jobs->job && job_still_running(*context.jobs->job))
      return "A job is already running. Stop it first, or wait.";
  }
  if (read_bool_setting(*context.platform, "private").value_or(false))
    return "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.";
  if (!may_act_directly(context)) {
    // The way's own sentences where one is in force; the last one is the
    // job's, since a job is not an action of the moment.
    if (context.answer_only->load() || context.way->show_now.load() || context.way->guide_now.load() ||
        background_in_force(context))
      return file_gate_sentence(context);
    return "I can start a job only while I may act on this computer.";
  }
  return std::nullopt;
}

}  // namespace

void start_job(RequestContext& context, const std::string& request, const std::string& task,
               const std::optional<std::string>& folder_hint) {
  const Instant start = context.platform->clock_now();
  const Platform& platform = *context.platform;
  if (std::optional<std::string> refused = refusal(context))
    return refuse_job(context, start, request, *refused);
  Result<JobRunner> runner = job_prompt(platform);
  if (!runner) return refuse_job(context, start, request, runner.error());
  std::optional<std::filesystem::path> found;
  if (folder_hint) found = find_job_folder(platform, *folder_hint);
  found = job_folder_choice(std::move(found), context, task);
  if (!found)
    return refuse_job(
        context, start, request,
        "Which folder? Name it in the request, like \"sort my Downloads by type\", or give its full "
        "path.");
  Result<std::filesystem::path> folder = check_job_folder(platform, *found);
  if (!folder) return refuse_job(context, start, request, folder.error());

  std::shared_ptr<JobState> job = new_job(platform, task, *folder, *runner);
  ControlState& control = *context.control;
  Result<std::uint64_t> turn = control.live_may_start(false, WatchMode::Ignore, false);
  if (!turn) return refuse_job(context, start, request, turn.error());
  HandsDone confirmed = confirm_at_pointer(control, *turn, job_start_question(*job));
  if (!confirmed && confirmed.error().turn_over() && control.live_phase() == ControlPhase::Paused) {
    // The person pressed Cancel.
    context.said_log->push_said_line(SaidLineKind::Note, not_started);
    return record_job_end(context, start, request, "cancelled", std::string(not_started));
  }
  if (!confirmed) {
    const std::string sentence = confirmed.error().sentence.value_or(std::string(not_started));
    control.live_finish_turn_and_say(*turn, sentence);
    return record_job_end(context, start, request, "refused", sentence);
  }
  Result<std::shared_ptr<JobState>> launched = launch_job(*context.jobs, job, context.door);
  if (!launched) {
    control.live_finish_turn_and_say(*turn, launched.error());
    return record_job_end(context, start, request, "refused", launched.error());
  }
  const std::string started = fmt::format(
      "The job started in {}. I'll tell you when it's done; you can go on meanwhile.", folder_label(*folder));
  context.door->live.say(started);
  control.live_finish_turn_timed(*turn);
  context.said_log->push_said_line(SaidLineKind::Sorvel, started, context.platform->clock_now() - start);
}

}  // namespace sorvel

#include "brain/handler.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "addon_line.h"
#include "app_run/records.h"
#include "brain/back_ends.h"
#include "brain/instant_entry.h"
#include "brain/job_start.h"
#include "brain/memory_commands.h"
#include "brain/mod.h"
#include "brain/phrases.h"
#include "brain/picture_size.h"
#include "brain/quick_fit.h"
#include "brain/replay.h"
#include "brain/request_end.h"
#include "brain/request_text.h"
#include "brain/spoken_settings.h"
#include "brain/way.h"
#include "hands/turn.h"
#include "instant/bengali.h"
#include "instant/direct.h"
#include "instant/files_undo.h"
#include "instant/matcher.h"
#include "instant/runner.h"
#include "instant/words.h"
#include "job/job_path.h"
#include "job/start.h"
#include "settings.h"
#include "system/files.h"
#include "text.h"

namespace sorvel {

namespace {

constexpr auto previous_task_life = std::chrono::seconds(600);

struct PageOutcome {
  std::string answer;
  std::string how;
  std::optional<FileActionRecord> undo;
  bool started = false;  // the file-action worker took the work
};

// The way gate, the turn and the file-action worker, shared by the page's
// two file commands. None when no turn could start (the refusal is shown).
std::optional<PageOutcome> run_page_file_work(RequestContext& context,
                                              const std::function<FileWork(std::uint64_t turn)>& start_work) {
  const LiveLink& live = context.door->live;
  PageOutcome out;
  if (!may_act_directly(context)) {
    Result<std::uint64_t> turn = context.control->live_may_start(false, WatchMode::Ignore, true);
    if (!turn) {
      live.set_answer(turn.error());
      return std::nullopt;
    }
    out.answer = file_gate_sentence(context);
    live.say(out.answer);
    context.control->live_finish_turn_timed(*turn);
    out.how = "finished";
    return out;
  }
  Result<std::uint64_t> turn = context.control->live_may_start(false, WatchMode::Ignore, false);
  if (!turn) {
    live.set_answer(turn.error());
    return std::nullopt;
  }
  FileWork work = start_work(*turn);
  if (work.taken) {
    out.answer = work.sentence.value_or("");
    live.say(out.answer);
    context.control->live_finish_turn_timed(*turn);
    out.how = "finished";
    out.started = true;
  } else if (work.sentence) {
    out.answer = *work.sentence;
    context.control->live_finish_turn_and_say(*turn, out.answer);
    out.how = "refused";
  } else {
    out.how = phase_word(context.control->live_phase());
  }
  out.undo = last_file_action(*context.instant);
  return out;
}

void record_page_command(RequestContext& context, const std::string& line, const PageOutcome& outcome,
                         Instant start) {
  if (outcome.how == "finished")
    context.said_log->push_said_line(SaidLineKind::Sorvel, outcome.answer,
                                     context.platform->clock_now() - start);
  TaskTimesRow row;
  row.brain = "instant";
  row.request = line;
  // The instant state keeps the first action of whatever ran last; one
  // from before this command began is not this command's.
  row.first_action = first_instant_action_since(*context.instant, start);
  row.took = context.platform->clock_now() - start;
  row.how = outcome.how;
  finish_request_record(context, row, outcome.answer, {}, outcome.undo);
}

bool still_there(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(path, ec);
  return !ec;
}

void recycle_for_job(RequestContext& context) {
  const LiveLink& live = context.door->live;
  set_page_command_way(*context.way);
  if (!context.jobs || !context.instant) {
    live.set_answer("Jobs are not built here.");
    return;
  }
  std::shared_ptr<JobState> job;
  {
    std::lock_guard g(context.jobs->job_lock);
    job = context.jobs->job;
  }
  constexpr std::string_view nothing = "Nothing the job suggested is left to recycle.";
  if (!job || job_still_running(*job)) {
    live.set_answer(nothing);
    return;
  }
  std::vector<std::filesystem::path> noted;
  {
    std::lock_guard g(job->lock);
    noted = std::exchange(job->recycle, {});
  }
  std::vector<std::filesystem::path> kept;
  for (std::filesystem::path& path : noted)
    if (check_job_path(job->folder, path_to_utf8(path), true) && still_there(path))
      kept.push_back(std::move(path));
  if (kept.empty()) {
    live.set_answer(nothing);
    return;
  }
  const std::string line = "Recycle what the job no longer needs: " + join_names(kept);
  context.said_log->push_said_line(SaidLineKind::You, line);
  const Instant start = context.platform->clock_now();
  std::optional<PageOutcome> outcome = run_page_file_work(
      context, [&](std::uint64_t turn) { return undo_chosen_actions(*context.instant, turn, kept); });
  if (!outcome || !outcome->started) put_back_recycle(*job, kept);
  if (outcome) record_page_command(context, line, *outcome, start);
}

void undo_from_history(RequestContext& context) {
  const LiveLink& live = context.door->live;
  set_page_command_way(*context.way);
  const std::optional<std::string> id = take_shared_text(*context.history);
  if (!id) return;
  const std::optional<HistoryRecord> record = find_history_undo(*context.history, *id);
  if (!record || !record->undo || record->undone) {
    live.set_answer("That task has nothing left to undo.");
    return;
  }
  if (!context.instant) {
    live.set_answer("Undo is not built here.");
    return;
  }
  const std::string line = "Undo: " + first_chars(record->request, 300);
  context.said_log->push_said_line(SaidLineKind::You, line);
  const Instant start = context.platform->clock_now();
  std::optional<PageOutcome> outcome = run_page_file_work(context, [&](std::uint64_t turn) {
    return undo_last_action(*context.instant, turn, *record->undo, record->at);
  });
  if (!outcome) return;
  record_page_command(context, line, *outcome, start);
  // The id taken above, never one the page has set since.
  if (outcome->started && outcome->how == "finished") (void)mark_history_undone(*context.history, *id);
}

void run_session_command(RequestContext& context, BrainSessions& sessions, SessionCommand command) {
  std::string answer = "I forgot what we did. This is a new session.";
  if (command == SessionCommand::ForgetEverything) {
    Result<std::size_t> history = clear_history(*context.history);
    Result<std::size_t> memory = forget_all_memory(*context.memory);
    if (context.jobs) prune_job_folders(*context.jobs);
    if (history && memory) {
      answer = "I forgot what we did and deleted the history and the memory. This is a new session.";
    } else {
      // Never claim a delete that did not happen.
      answer = "I forgot what we did. This is a new session.";
      if (!history) answer += " " + history.error();
      if (!memory) answer += " " + memory.error();
    }
  }
  clear_notes(*sessions.notes);
  sessions.exchanges.clear();
  end_cloud_sessions(sessions);
  (void)answer_without_brain(context, answer, false, std::nullopt);
}

void run_saved_steps_command(RequestContext& context) {
  const ForgottenRoutines forgotten = forget_all_routines(*context.routines);
  std::string answer;
  if (!forgotten.written) {
    answer = "I could not change the saved steps file, so the saved steps stay.";
  } else if (forgotten.count == 0) {
    answer = "There were no saved steps.";
  } else if (forgotten.count == 1) {
    answer = "I forgot the saved steps of 1 request.";
  } else {
    answer = fmt::format("I forgot the saved steps of {} requests.", forgotten.count);
  }
  if (!forgotten.copies_left.empty()) answer += " " + forgotten.copies_left;
  (void)answer_without_brain(context, answer, false, std::nullopt);
}

// Whether a brain will show, guide or work in the background for this
// request, so that an acting instant command is left to it.
bool brain_shows_the_way(RequestContext& context) {
  return (show_or_guide(context) != ShowOrGuide::Neither || background_in_force(context)) &&
         context.brain_allowed && read_brain_choice(*context.platform).has_value();
}

bool is_cloud_brain(const BrainChoice& choice) {
  return choice.kind != BrainChoice::Kind::Local;
}

// The brain checks, in order; the first that fails is the answer.
std::optional<std::string> brain_check(RequestContext& context, const std::optional<BrainChoice>& choice) {
  if (!context.brain_allowed) return "That is not a command I know, and this test asks no brain.";
  if (!choice) return "Choose a brain first: sorvel brain";
  if (is_cloud_brain(*choice) && read_bool_setting(*context.platform, "private").value_or(false))
    return "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode off.";
  if (background_in_force(context)) {
    if (!context.platform->capabilities().background_built)
      return "Background is not built on this system yet.";
    if (!context.door->addon->addon_connected() &&
        !read_bool_setting(*context.platform, "add_on").value_or(false)) {
      context.said_log->open_page_place("background");
      return "Background needs my Chrome add-on first. I opened the steps in Settings.";
    }
  }
  return std::nullopt;
}

void run_brain_turn(RequestContext& context, BrainSessions& sessions, const std::string& text,
                    std::optional<PreviousTask> previous) {
  const LiveLink& live = context.door->live;
  const std::optional<BrainChoice> choice = read_brain_choice(*context.platform);
  if (std::optional<std::string> refused = brain_check(context, choice)) {
    live.set_answer(*refused);
    return;
  }
  if (!sessions.brain || !(*sessions.brain == *choice)) {
    sessions.brain = *choice;
    sessions.exchanges.clear();
    clear_notes(*sessions.notes);
    sessions.local_model.reset();
    end_cloud_sessions(sessions);
  }

  const ShowOrGuide shown = show_or_guide(context);
  const bool background = background_in_force(context);
  const bool may_act = background || shown != ShowOrGuide::Neither || may_act_directly(context);
  Result<std::uint64_t> turn = context.control->live_may_start(false, WatchMode::Ignore, !may_act);
  if (!turn) {
    live.set_answer(turn.error());
    return;
  }
  if (shown != ShowOrGuide::Neither && context.control->live_mark_show_only(*turn) == TurnOutcome::TurnOver)
    return;
  if (background && context.control->live_mark_turn(*turn) == TurnOutcome::TurnOver) return;

  live.show_request_caption(text);
  const Instant turn_start = context.platform->clock_now();
  const bool quick = starts_quick(*context.platform, *choice, previous.has_value(), text);
  auto hands = hands_with_store(
      std::make_shared<Hands>(context.control, live, picture_size_for_brain(*context.platform, *choice)),
      sessions.notes);
  hands->quick_model = quick;
  // Only hands holding the add-on's line work in Sorvel's Chrome window;
  // without it every act of the turn would go to the person's screen.
  if (background) hands = hands_for_turn(std::move(hands), context.door->addon);
  if (shown == ShowOrGuide::ShowOnly) hands->way = HandsWay::ShowOnly;
  if (shown == ShowOrGuide::Guide) hands->way = HandsWay::Guide;
  std::string brain_text = build_request_text(
      context, sessions,
      RequestTextAsk{text, previous ? &*previous : nullptr, *turn, may_act ? hands.get() : nullptr});
  BrainTurnAsk ask{*choice, *turn, may_act ? hands : nullptr, std::move(brain_text), quick};
  ++sessions.turns;
  const BrainRunner& runner = sessions.run_brain ? sessions.run_brain : BrainRunner(run_brain);
  Result<BrainOutcome> ran = runner(context, sessions, ask);
  std::optional<BrainOutcome> outcome;
  if (ran) {
    outcome = std::move(*ran);
  } else {
    // The person sees why; the turn then ends as one that did not finish.
    (void)report_brain_error(*context.control, *turn, ran.error());
  }
  // Until the add-on hears that the work is over it keeps Sorvel's tab in
  // hand, and pulls the window's new tabs back into it.
  if (hands->addon_link) end_addon_work(*hands->addon_link);
  end_brain_turn(context, sessions,
                 BrainTurnEnd{*choice, *turn, turn_start, text, std::move(previous), may_act, background},
                 outcome, *hands);
}

}  // namespace

void put_back_recycle(JobState& job, std::vector<std::filesystem::path> kept) {
  std::lock_guard g(job.lock);
  kept.insert(kept.end(), job.recycle.begin(), job.recycle.end());
  job.recycle = std::move(kept);
}

bool previous_task_fresh(const PreviousTask& task, Instant start) {
  if (task.ended_at > start) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(start - task.ended_at) < previous_task_life;
}

void handle_request(RequestContext& context, BrainSessions& sessions, const Request& request) {
  switch (request.kind) {
    case Request::Kind::RecycleForJob:
      return recycle_for_job(context);
    case Request::Kind::UndoFromHistory:
      return undo_from_history(context);
    case Request::Kind::Text:
      break;
  }
  const std::string& given = request.text;
  if (request.show_only) context.way->show_once = true;
  set_request_way(*context.way);
  context.said_log->push_said_line(SaidLineKind::You, given);
  const Instant start = context.platform->clock_now();
  std::optional<PreviousTask> previous = std::exchange(sessions.previous, std::nullopt);
  if (previous && !previous_task_fresh(*previous, start)) previous.reset();
  const std::string word = way_word(context);

  const std::optional<std::string> background = background_text(shorten_request(given));
  const bool follow_up = previous && previous->background && is_background_follow_up(given);
  if (background && word != "background" && word != "do") {
    context.said_log->open_page_place("way");
    context.door->live.set_answer("That needs a click: choose Background beside the message box.");
    return;
  }
  set_background_now(*context.way, word, background.has_value(), follow_up);
  if (previous && previous->background != context.way->background_now.load()) previous.reset();
  const std::string text = background ? *background : given;

  if (std::optional<std::string> task = job_request_task(text))
    return start_job(context, text, *task, std::nullopt);
  if (std::optional<SessionCommand> command = session_command(text))
    return run_session_command(context, sessions, *command);
  if (is_saved_steps_command(text)) return run_saved_steps_command(context);
  if (run_memory_command(context, text)) return;
  if (std::optional<SpokenSetting> setting = parse_spoken_setting(text))
    return apply_spoken_setting(context, sessions, *setting, text);

  if (context.instant) {
    if (std::optional<InstantPlan> plan = match_instant(*context.instant, text)) {
      // With a brain to show, guide or work in the background, acting plans
      // are left to it; answers and timers never act, so they run anyway.
      if (!brain_shows_the_way(context) || plan_never_acts(*plan))
        return run_instant_command(context, instant_runner(context), *plan, text);
    }
  }

  if (may_act_directly(context)) {
    const std::string words = instant_words(clean_bengali_request(text).value_or(text));
    if (std::optional<std::vector<std::string>> target = leading_verb(words))
      if (run_direct_request(context, sessions, text, DirectAction{words, std::move(*target)})) return;
    if (std::optional<WindowInfo> front = context.platform->front_window()) {
      if (std::optional<Routine> routine = find_routine(*context.routines, front->app, text)) {
        std::optional<PreviousTask> replayed = replay_saved_steps(context, sessions, text, *routine);
        if (!replayed) return;
        previous = std::move(replayed);
      }
    }
  }
  run_brain_turn(context, sessions, text, std::move(previous));
}

}  // namespace sorvel

#include "app_run/records.h"

#include <chrono>
#include <utility>

#include "brain/way.h"
#include "job/start.h"

namespace sorvel {

void set_brain_slot(DoorState& door, std::uint64_t turn, std::shared_ptr<Hands> hands) {
  // The replaced or refused hands are let go after the lock: the last
  // holder's release must not run under it.
  std::optional<BrainBinding> dropped;
  std::lock_guard g(door.brain_slot_lock);
  if (!door.brain_slot) {
    dropped.emplace(turn, std::move(hands));
    return;
  }
  dropped = std::exchange(door.brain_slot->running, BrainBinding{turn, std::move(hands)});
}

void clear_brain_slot(DoorState& door) {
  std::optional<BrainBinding> dropped;
  std::lock_guard g(door.brain_slot_lock);
  if (door.brain_slot) dropped = std::exchange(door.brain_slot->running, std::nullopt);
}

void set_way_from_setting(const std::optional<std::string>& way, std::atomic<bool>& answer_only, Way& flags) {
  parse_way(flags, answer_only, way.value_or("do"));
  flags.show_once = false;
  flags.show_now = false;
  flags.guide_now = false;
  flags.background_now = false;
}

bool StartAppsSlot::fill(Result<std::vector<StartApp>> outcome) {
  std::lock_guard g(lock_);
  if (outcome_) return false;
  outcome_ = std::move(outcome);
  return true;
}

std::optional<Result<std::vector<StartApp>>> StartAppsSlot::get() const {
  std::lock_guard g(lock_);
  return outcome_;
}

SayCallback make_say_callback(std::shared_ptr<ControlState> control, LiveLink live) {
  return [control = std::move(control), live = std::move(live)](const std::string& text) {
    if (live.said_log()) live.said_log()->push_said_line(SaidLineKind::Sorvel, text);
    switch (control->live_phase()) {
      case ControlPhase::Ready:
      case ControlPhase::Paused:
      case ControlPhase::Stopped:
        live.say_and_show(text);
        break;
      default:
        break;  // the person is busy with Sorvel: the line waits in the log
    }
  };
}

void SayOnce::operator()(const std::string& text) {
  // Taken out first, so the parts go when this call ends.
  if (SayCallback say = std::exchange(say_, nullptr)) say(text);
}

SayOnce make_say_once(std::shared_ptr<ControlState> control, LiveLink live) {
  return SayOnce(make_say_callback(std::move(control), std::move(live)));
}

void stop_all_work(ControlState& control, JobSlot& jobs) {
  control.live_stop_all();
  stop_job(jobs);
  std::optional<std::thread> job_thread;
  {
    std::lock_guard g(jobs.thread_lock);
    job_thread = std::exchange(jobs.thread, std::nullopt);
  }
  if (job_thread && job_thread->joinable()) job_thread->join();
}

void close_page(PageServer& page, bool pause) {
  page.closing = true;
  {
    std::lock_guard g(page.requests_lock);
    page.requests.reset();
  }
  bool seen;
  {
    std::lock_guard g(page.watch_lock);
    seen = page.watch.page_seen;
  }
  if (seen && pause) page.platform->sleep(std::chrono::milliseconds(800));
}

void WorkerHandle::stop_worker() {
  if (!stop_) return;
  stop_->store(true);
  if (speech_) {
    stop_speaking(*speech_);
    {
      std::lock_guard g(speech_->lock);
      speech_->quit = true;
    }
    speech_->woken.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  stop_.reset();
  speech_.reset();
  shared_.reset();
}

}  // namespace sorvel

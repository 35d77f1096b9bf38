#pragma once
// The records the app run builds once and shares with the threads it starts.
// Each is held through shared pointers and lives until its last holder lets
// it go; what is shared mutably sits behind its own lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addon_line.h"
#include "brain/request.h"
#include "channel.h"
#include "door.h"
#include "hands/turn.h"
#include "history.h"
#include "instant/action_record.h"
#include "instant/actions_op.h"
#include "instant/timers.h"
#include "job/job_state.h"
#include "live/control.h"
#include "live/view.h"
#include "memory.h"
#include "result.h"
#include "routines.h"
#include "said_log.h"
#include "skills/store.h"
#include "system/platform.h"
#include "voice/ears.h"
#include "voice/speech_queue.h"
#include "voice/who_record.h"
#include "window/line_texts.h"
#include "window/routes.h"
#include "window/state_files.h"

namespace sorvel {

using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag make_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// How far Sorvel may act, beside the answer-only flag.
struct Way {
  std::atomic<bool> show{false};
  std::atomic<bool> show_once{false};
  std::atomic<bool> guide{false};
  std::atomic<bool> show_now{false};
  std::atomic<bool> guide_now{false};
  std::atomic<bool> background{false};
  std::atomic<bool> background_now{false};
};

// The way flags as the setting `way` gives them at start (unset counts as
// "do").
void set_way_from_setting(const std::optional<std::string>& way, std::atomic<bool>& answer_only, Way& flags);

// The running request a brain session's tool calls act for: its turn and
// its hands.
using BrainBinding = std::pair<std::uint64_t, std::shared_ptr<Hands>>;

struct BrainSessionSlot {
  std::string token;
  std::optional<BrainBinding> running;
};

struct DoorState {
  DoorState(std::shared_ptr<ControlState> control, LiveLink live)
      : control(control), live(std::move(live)), addon(std::make_shared<AddonLink>(control)) {}

  const std::shared_ptr<ControlState> control;
  const LiveLink live;
  const std::shared_ptr<AddonLink> addon;
  // The brain session's and the running job's tokens, registered and
  // released by their owners.
  TokenSlot<bool> session_slot;
  TokenSlot<std::shared_ptr<JobState>> job_slot;
  std::mutex port_lock;
  std::uint16_t port = 0;
  std::atomic<std::uint32_t> tool_calls{0};
  // The kept Claude Code or Codex session's token and, while one of its
  // turns runs, that turn and its hands. One lock over both, so the door's
  // tool calls see the whole binding or none (src/brain/token.h).
  std::mutex brain_slot_lock;
  std::optional<BrainSessionSlot> brain_slot;
};

// Binds the running request to the registered token; without a token
// nothing is bound and the hands are let go.
void set_brain_slot(DoorState& door, std::uint64_t turn, std::shared_ptr<Hands> hands);
// Unbinds the running request; the token stays registered.
void clear_brain_slot(DoorState& door);

// The Start-menu apps as the system gave them once; filled at most once.
class StartAppsSlot {
 public:
  // False (and the outcome is dropped) when the slot was filled before.
  bool fill(Result<std::vector<StartApp>> outcome);
  std::optional<Result<std::vector<StartApp>>> get() const;

 private:
  mutable std::mutex lock_;
  std::optional<Result<std::vector<StartApp>>> outcome_;
};

// Shared with the file operation worker, which may outlive the request that
// started it.
struct InstantState : std::enable_shared_from_this<InstantState> {
  std::shared_ptr<ControlState> control;
  PlatformPtr platform;
  std::shared_ptr<StartAppsSlot> start_apps;
  std::shared_ptr<TimerStore> timer_store;
  std::mutex file_actions_lock;
  FileActionLog file_actions;
  std::atomic<bool> busy{false};
  // Each of the two below is locked for one read or write, never together.
  std::mutex last_file_status_lock;
  std::optional<FileActionRecord> last_file_status;
  // When the plan runner began to act, for the request's first-action time.
  std::mutex instant_time_lock;
  std::optional<Instant> instant_time;
};

using SayCallback = std::function<void(const std::string&)>;

// Logs the text as Sorvel's and, while nothing is working, listening or
// asking, says and shows it.
SayCallback make_say_callback(std::shared_ptr<ControlState> control, LiveLink live);

// The say callback's call-once form: the first call does what the say callback
// does and then lets its parts go (the ControlState and the LiveLink's
// parts); later calls do nothing.
class SayOnce {
 public:
  explicit SayOnce(SayCallback say) : say_(std::move(say)) {}
  void operator()(const std::string& text);
  bool used() const { return !say_; }

 private:
  SayCallback say_;
};
SayOnce make_say_once(std::shared_ptr<ControlState> control, LiveLink live);

struct JobSlot {
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  std::shared_ptr<HistoryStore> history;
  SayCallback say;
  std::mutex job_lock;
  std::shared_ptr<JobState> job;
  // From the launch until the job's end, also while it is stopping: the bar
  // and the voice read it. Under `job_lock`, cleared only by the job that is
  // current.
  bool job_running = false;
  std::mutex thread_lock;
  std::optional<std::thread> thread;
};

// The first steps of the shut-down: every turn stopped, then the running job
// stopped and its thread waited for.
void stop_all_work(ControlState& control, JobSlot& jobs);

struct RequestContext {
  std::shared_ptr<ControlState> control;
  std::shared_ptr<DoorState> door;
  PlatformPtr platform;
  std::shared_ptr<SaidLog> said_log;
  std::shared_ptr<HistoryStore> history;
  std::shared_ptr<std::atomic<bool>> answer_only;
  std::shared_ptr<Way> way;
  std::shared_ptr<RoutineStore> routines;
  std::shared_ptr<SkillStore> skills;
  std::shared_ptr<MemoryStore> memory;
  std::shared_ptr<InstantState> instant;
  std::shared_ptr<VoiceLearning> voice;
  std::shared_ptr<JobSlot> jobs;
  bool brain_allowed = true;
};

struct PageWatch {
  Duration page_silence{0};
  Instant last_counted{0};
  bool page_seen = false;
};

struct PageServer {
  explicit PageServer(LiveLink live) : live(std::move(live)) {}

  std::string secret;
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  LiveLink live;
  std::shared_ptr<AddonLink> addon;
  std::shared_ptr<HistoryStore> history;
  std::shared_ptr<RoutineStore> routines;
  std::shared_ptr<SkillStore> skills;
  std::shared_ptr<MemoryStore> memory;
  std::shared_ptr<std::atomic<bool>> answer_only;
  std::shared_ptr<Way> way;
  Flag quit;
  std::mutex requests_lock;
  std::optional<Sender<Request>> requests;
  std::shared_ptr<VoiceLearning> voice;
  // The talk button's end of the channel the talk key feeds: true for a
  // press, false for a release. Only while the voice thread runs.
  std::mutex talk_lock;
  std::optional<Sender<bool>> talk;
  std::shared_ptr<JobSlot> jobs;
  std::shared_ptr<SaidLog> said_log;
  // The said-log's lines as the state poll last wrote them, for every poll.
  SaidLineTexts said_texts;
  // The poll's answers from files, kept while their folders stay unchanged.
  PollFiles poll_files;
  // Spent by the first load of the main window; the page then asks with the
  // secret.
  PageKey page_key;
  bool brains_offered = true;
  std::mutex watch_lock;
  PageWatch watch;
  std::uint16_t port = 0;
  std::atomic<bool> closing{false};
};

// Closes the window page: it takes no more requests, and when the page has
// polled it is given 0.8 s to show that Sorvel is closing, unless there is
// no time for a `pause`.
void close_page(PageServer& page, bool pause = true);

// The voice thread with what stops it; an empty handle (no voice) stops
// nothing. Releasing it cuts speech off, stops and joins the thread.
class WorkerHandle {
 public:
  WorkerHandle() = default;
  WorkerHandle(Flag stop, std::shared_ptr<VoiceLearning> shared, std::thread thread,
               std::shared_ptr<SpeechQueue> speech)
      : stop_(std::move(stop)),
        shared_(std::move(shared)),
        thread_(std::move(thread)),
        speech_(std::move(speech)) {}
  WorkerHandle(WorkerHandle&&) = default;
  WorkerHandle& operator=(WorkerHandle&& other) noexcept {
    if (this != &other) {
      stop_worker();
      stop_ = std::move(other.stop_);
      shared_ = std::move(other.shared_);
      thread_ = std::move(other.thread_);
      speech_ = std::move(other.speech_);
    }
    return *this;
  }
  ~WorkerHandle() { stop_worker(); }

  void stop_worker();
  const std::shared_ptr<SpeechQueue>& speech() const { return speech_; }
  const std::shared_ptr<VoiceLearning>& shared() const { return shared_; }

 private:
  Flag stop_;
  std::shared_ptr<VoiceLearning> shared_;
  std::thread thread_;
  std::shared_ptr<SpeechQueue> speech_;
};

}  // namespace sorvel

#include "app_run/run.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_run/door_files.h"
#include "app_run/face_place.h"
#include "app_run/file_guard.h"
#include "app_run/modes.h"
#include "app_run/records.h"
#include "app_run/ui_loop.h"
#include "app_run/ui_state.h"
#include "app_run/watchdog.h"
#include "brain/worker.h"
#include "door.h"
#include "job/job_record.h"
#include "safe_file.h"
#include "settings.h"
#include "skills/ready_made.h"
#include "speed.h"
#include "system/detached.h"
#include "system/files.h"
#include "system/random.h"
#include "system/sockets.h"
#include "try.h"
#include "ui/bar_state.h"
#include "voice/ears.h"
#include "voice/heard_state.h"
#include "voice/pack.h"
#include "voice/speech_out.h"
#include "web/setup.h"
#include "window/server.h"

namespace sorvel {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view without_window = "Sorvel runs without its window.";

void line_out(Console& console, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  console.out(line);
}

void line_err(Console& console, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  console.err(line);
}

// In demo the named event is never touched, so the demo runs beside a
// running copy and nothing can signal it.
class NeverSignalled final : public InstanceSignal {
 public:
  bool poll() override { return false; }
};

std::optional<std::filesystem::path> in_data(const std::optional<std::filesystem::path>& data,
                                             const char* name) {
  if (!data) return std::nullopt;
  return *data / path_from_utf8(name);
}

// A thread that is joined when its holder goes, after its stop flag is set
// and `wake` is called (for a worker that waits on something else): the
// watchdog and the timers thread, also when the start-up fails half way.
class JoinedWorker {
 public:
  explicit JoinedWorker(Flag stop, std::function<void()> wake = {})
      : stop_(std::move(stop)), wake_(std::move(wake)) {}
  ~JoinedWorker() { stop_and_join(); }
  template <class F, class... A>
  void start(F&& f, A&&... a) {
    thread_.emplace(std::forward<F>(f), std::forward<A>(a)...);
  }
  void join() {
    if (thread_ && thread_->joinable()) thread_->join();
    thread_.reset();
  }
  void stop_and_join() {
    if (!thread_) return;
    stop_->store(true);
    stop_->notify_all();  // for a worker that waits on the flag itself
    if (wake_) wake_();
    join();
  }

 private:
  Flag stop_;
  std::function<void()> wake_;
  std::optional<std::thread> thread_;
};

void join_thread(std::optional<std::thread>& t) {
  if (t && t->joinable()) t->join();
  t.reset();
}

void start_apps_thread(std::shared_ptr<StartAppsSlot> slot, PlatformPtr platform) {
  slot->fill(platform->start_menu_apps());
}

// Everything the voice start-up made that outlives it.
struct VoiceStart {
  WorkerHandle handle;
  SpeechOutThread speech;
  std::shared_ptr<VoiceLearning> shared;
  std::optional<Sender<bool>> talk;  // the page's talk button
};

VoiceStart start_voice(Console& console, const PlatformPtr& platform,
                       const std::shared_ptr<ControlState>& control, const LiveLink& live,
                       const std::shared_ptr<SpeechLink>& speech_link,
                       const std::optional<std::filesystem::path>& program, const Sender<Request>& requests,
                       std::function<bool()> job_running) {
  VoiceStart out;
  auto without = [&](const std::string& why) { line_err(console, why + " Sorvel runs without it."); };
  if (Done ready = voice_readiness(*platform); !ready) {
    without(ready.error());
    return out;
  }
  const VoiceSettings settings = read_voice_settings(*platform);
  const auto whisper = whisper_folder(*platform);
  const auto voice = voice_folder(*platform);
  if (!whisper || !voice) {
    without("Voice is not built on this system yet.");
    return out;
  }

  std::shared_ptr<SpeechQueue> queue;
  if (std::unique_ptr<Speaker> speaker = platform->start_audio_output(); speaker && program) {
    queue = new_speech_queue(platform, std::shared_ptr<Speaker>(std::move(speaker)));
    queue->muted = !settings.speak;
    if (!settings.speak) stop_speaking(*queue);
    SpeechWorker worker;
    worker.local.program_path = *program;
    worker.local.voice_folder = *voice;
    worker.local.platform = platform;
    worker.local.boy = settings.boy_voice;
    worker.sarvam = SarvamVoice{platform, settings.boy_voice};
    worker.queue = queue;
    out.speech = SpeechOutThread(std::move(worker));
    speech_link->set(queue);
  }

  auto [talk_tx, talk_rx] = make_channel<bool>();
  const std::optional<TalkKey> chord = parse_talk_key(settings.talk_key);
  if (!chord) {
    without("The talk key is not a key I know.");
    return out;
  }
  if (Done watched = platform->watch_talk_key(*chord, talk_tx); !watched) {
    line_err(console, watched.error() + " Choose another one: sorvel voice key ctrl+alt+m");
    live.view()->with([](LiveViewFields& f) { f.talk_key_note = "Another program is using the talk key."; });
  }

  auto [ears_tx, ears_rx] = make_channel<EarsRequest>();
  auto [heard_tx, heard_rx] = make_channel<EarsReply>();
  auto [id_tx, id_rx] = make_channel<VoiceIdRequest>();
  auto [answer_tx, answer_rx] = make_channel<VoiceIdReply>();
  auto cancelled = std::make_shared<EarsCancelList>();
  start_detached(ears_thread, std::move(ears_rx), std::move(heard_tx), *whisper, platform, cancelled);
  if (program) {
    // Not joined at shut-down: a child that never answers holds only this
    // thread, and the kill-on-close job ends the child with Sorvel.
    VoiceIdWorker worker{nullptr, *program, *voice, platform, std::move(id_rx), std::move(answer_tx)};
    start_detached(voice_id_thread, std::move(worker));
  } else {
    id_rx.close();
    answer_tx.reset();
  }

  if (settings.wake_word) ears_tx.send(EarsRequest{});
  Flag stop = make_flag();
  std::shared_ptr<VoiceLearning> shared = load_voice_id(platform);
  shared->wake_word = settings.wake_word;
  shared->speak = settings.speak;
  shared->can_speak = queue != nullptr;

  VoiceLinks links;
  links.platform = platform;
  links.control = control;
  links.live = live;
  links.learning = shared;
  links.cancel_list = cancelled;
  links.speech = queue;
  links.talk_key = std::move(talk_rx);
  links.to_ears = std::move(ears_tx);
  links.from_ears = std::move(heard_rx);
  links.to_voice_id = std::move(id_tx);
  links.from_voice_id = std::move(answer_rx);
  links.requests = requests;
  links.stop = stop;
  links.job_running = std::move(job_running);
  links.wake_word = settings.wake_word;
  std::thread thread(voice_thread, VoiceThread(std::move(links)));
  out.handle = WorkerHandle(stop, shared, std::move(thread), queue);
  out.shared = shared;
  out.talk.emplace(talk_tx);
  return out;
}

}  // namespace

std::string exchange_text(const std::vector<SaidLine>& lines) {
  std::string out;
  for (const SaidLine& line : lines) {
    switch (line.kind) {
      case SaidLineKind::You:
        out += "You: " + line.text;
        break;
      case SaidLineKind::Sorvel:
        out += "Sorvel: " + line.text;
        break;
      case SaidLineKind::Note:
      case SaidLineKind::Keep:
        out += "(" + line.text + ")";
        break;
    }
    out.push_back('\n');
  }
  return out;
}

Done run_app(const AppMode& mode, bool toggle, PlatformPtr platform, Console& console,
             std::optional<std::filesystem::path> program) {
  const ModeFeatures features = mode_features(mode);

  // Single instance.
  std::unique_ptr<InstanceSignal> instance;
  if (!features.single_instance) {
    instance = std::make_unique<NeverSignalled>();
  } else if (!(instance = platform->claim_single_instance(toggle))) {
    if (toggle) return done();
    if (mode.tag == AppMode::Tag::App && platform->wake_running_copy()) return done();
    return fail("Sorvel is running already.");
  }

  // Settings: only the warning is used; every setting is read again when
  // needed.
  if (Settings loaded = load_settings(*platform); loaded.warning) line_err(console, *loaded.warning);

  // Shared live state.
  auto view = std::make_shared<LiveView>();
  auto speech_link = std::make_shared<SpeechLink>();
  auto said_log = std::make_shared<SaidLog>();
  LiveLink live(platform, view, speech_link, said_log);
  auto events = std::make_shared<ControlEventQueue>();
  auto control = std::make_shared<ControlState>(platform, live, events, features.skip_permission_check);

  // Face and bar windows, then the input hooks.
  Result<std::unique_ptr<BarWindows>> bars = platform->make_native_window(features.keep_out_of_captures);
  if (!bars) return fail(bars.error());
  if (Done watching = platform->watch_input(events); !watching) return fail(watching.error());

  UiState ui(std::move(*bars), make_text_system(platform->ui_font()), platform, control, live);
  const FacePlace place = face_start_place(*platform, read_setting(*platform, "place"));
  ui.face_x = place.x;
  ui.face_y = place.y;
  ui.work = place.work;
  ui.scale = place.scale;

  // The watchdog lives until the shut-down; also a failed start-up stops and
  // joins it, so no thread outlives the run that made it.
  Flag stop_workers = make_flag();
  JoinedWorker watchdog(stop_workers, [control] { control->wake_waiters(); });
  watchdog.start(window_watchdog, stop_workers, control, live);

  auto [request_tx, request_rx_made] = make_channel<Request>();
  std::optional<Sender<Request>> own_sender(std::move(request_tx));
  std::optional<Receiver<Request>> request_rx(std::move(request_rx_made));

  auto jobs = std::make_shared<JobSlot>();
  const std::function<bool()> job_running = [jobs] {
    std::lock_guard g(jobs->job_lock);
    return jobs->job_running;
  };
  VoiceStart voice;
  if (features.voice) {
    voice = start_voice(console, platform, control, live, speech_link, program, *own_sender, job_running);
  }

  LiveLink worker_live(platform, view, speech_link, said_log);
  auto door = std::make_shared<DoorState>(control, worker_live);

  // Knowledge stores.
  const std::optional<std::filesystem::path> data = platform->roaming_data_dir();
  auto history = std::make_shared<HistoryStore>();
  if (auto unread = load_history(*history, in_data(data, "history.jsonl"))) line_err(console, *unread);
  // A demo may run beside a copy whose job is running; only the one copy
  // takes in what a cut-off job left.
  if (features.single_instance) take_in_cut_off_jobs(*platform, *history);
  auto answer_only = std::make_shared<std::atomic<bool>>(false);
  auto way = std::make_shared<Way>();
  set_way_from_setting(read_setting(*platform, "way"), *answer_only, *way);
  auto routines = std::make_shared<RoutineStore>();
  if (auto unread = load_routines(*routines, in_data(data, "saved-steps.json"))) line_err(console, *unread);
  auto skills = std::make_shared<SkillStore>();
  skills->folder = in_data(data, "skills");
  place_ready_made_skills(*skills);
  auto memory = std::make_shared<MemoryStore>(in_data(data, "memory.md"));
  // A write that waits for a held file is told once, on the page.
  const auto tell_waiting = [said_log](const std::string& line) {
    said_log->push_said_line(SaidLineKind::Note, line);
  };
  history->file.tell = tell_waiting;
  routines->file.tell = tell_waiting;
  memory->file.tell = tell_waiting;

  SayCallback say = make_say_callback(control, worker_live);
  jobs->platform = platform;
  jobs->control = control;
  jobs->history = history;
  jobs->say = say;
  ui.job_running = job_running;

  // The door, its secrets and its two files.
  FileGuard door_files;
  if (features.door) {
    if (read_bool_setting(*platform, "add_on").value_or(false)) {
      if (Result<std::filesystem::path> installed = install_chrome_add_on(*platform, program); !installed)
        line_err(console, installed.error());
    }
    auto listener = listen_loopback();
    if (!listener) return fail(std::string(door_did_not_start));
    Result<DoorSecrets> secrets = draw_door_secrets();
    if (!secrets) return fail(secrets.error());
    const std::uint16_t port = (*listener)->port();
    {
      std::lock_guard g(door->port_lock);
      door->port = port;
    }
    if (!data) return fail(std::string(door_did_not_start));
    if (Done written = write_door_files(*data, port, *secrets, door_files); !written)
      return fail(written.error());
    start_detached(serve_door, secrets->mcp_client, secrets->addon, std::move(*listener), door);
  }

  // The workers of the acting modes.
  JoinedWorker timers_worker(stop_workers);
  std::optional<std::thread> brain_thread;
  Flag brain_finished;
  auto start_request_thread = [&](auto body, auto... args) {
    brain_finished = make_flag();
    brain_thread.emplace(
        [body, flag = brain_finished](Receiver<Request> rx, auto... a) {
          body(std::move(rx), std::move(a)...);
          flag->store(true);
        },
        std::move(*request_rx), args...);
    request_rx.reset();
  };
  if (features.workers) {
    ui.takes_requests = true;
    auto timers = std::make_shared<TimerStore>(platform);
    if (auto unread = load_timers(*timers)) line_err(console, *unread);
    auto start_apps = std::make_shared<StartAppsSlot>();
    start_detached(start_apps_thread, start_apps, platform);
    auto instant = std::make_shared<InstantState>();
    instant->control = control;
    instant->platform = platform;
    instant->start_apps = start_apps;
    instant->timer_store = timers;
    timers_worker.start(timers_thread, platform, control, worker_live, timers, stop_workers);

    auto context = std::make_shared<RequestContext>();
    context->control = control;
    context->door = door;
    context->platform = platform;
    context->said_log = said_log;
    context->history = history;
    context->answer_only = answer_only;
    context->way = way;
    context->routines = routines;
    context->skills = skills;
    context->memory = memory;
    context->instant = instant;
    context->voice = voice.shared;
    context->jobs = jobs;
    context->brain_allowed = features.brain_allowed;
    start_request_thread(brain_worker, context);
  }

  // Mode-specific starts.
  Flag quit = make_flag();
  if (mode.tag == AppMode::Tag::TryVoice) {
    ui.takes_requests = true;
    line_out(console, try_voice_opening(*platform));
    start_request_thread(try_voice_echo, control, &console);
  } else if (mode.tag == AppMode::Tag::TryInstant) {
    line_out(console, try_text::only_instant);
  } else if (mode.tag == AppMode::Tag::Mcp) {
    start_detached(mcp_session_thread, door, quit);
  }
  request_rx.reset();  // without a worker nothing reads typed requests

  // The window page.
  std::shared_ptr<PageServer> page;
  std::optional<Receiver<WindowEvent>> window_events;
  std::optional<PageWindowOutcome> page_window;
  if (features.page_window) {
    auto [event_tx, event_rx] = make_channel<WindowEvent>();
    window_events.emplace(std::move(event_rx));
    Result<PageSecrets> secrets = draw_page_secrets(random_token);
    if (!secrets) {
      line_err(console, secrets.error() + " " + std::string(without_window));
    } else if (auto listener = listen_loopback(); !listener) {
      line_err(console, std::string(listener.error() != ListenFailure::NoAddress
                                        ? "The app window could not start its local server."
                                        : "The app window has no address.") +
                            " " + std::string(without_window));
    } else {
      page = std::make_shared<PageServer>(worker_live);
      page->secret = secrets->secret;
      page->page_key.set(secrets->key);
      page->platform = platform;
      page->control = control;
      page->addon = door->addon;
      page->history = history;
      page->routines = routines;
      page->skills = skills;
      page->memory = memory;
      page->answer_only = answer_only;
      page->way = way;
      page->quit = quit;
      page->requests.emplace(*own_sender);
      page->voice = voice.shared;
      if (voice.talk) page->talk.emplace(*voice.talk);
      page->jobs = features.workers ? jobs : nullptr;
      page->said_log = said_log;
      page->watch.last_counted = platform->clock_now();
      page->port = (*listener)->port();
      start_detached(serve_page_http, std::move(*listener), page, PageLimits{});
      // The main window opens with the one-time key, so the secret itself
      // never stands on a command line that other programs can read.
      const std::string origin = "http://127.0.0.1:" + std::to_string(page->port) + "/";
      Result<PageWindowOutcome> opened =
          platform->open_page_window(origin + secrets->key, origin + page->secret + "/quick", event_tx);
      if (opened) {
        page_window = *opened;
      } else {
        line_err(console, opened.error() + " " + std::string(without_window));
      }
    }
  }

  // The UI loop on this thread.
  std::optional<std::thread> scenario_thread;
  UiLoopParts loop;
  loop.mode = mode;
  loop.instance = instance.get();
  loop.quit = quit;
  loop.page = page;
  loop.window_events = window_events ? &*window_events : nullptr;
  loop.page_window = page_window;
  loop.own_sender = &own_sender;
  loop.speech = voice.handle.speech();
  loop.brain_finished = brain_finished;
  loop.door = door;
  loop.scenario_thread = &scenario_thread;
  loop.console = &console;
  run_ui_loop(ui, loop);
  loop.page.reset();

  // Shut-down, in order. When the system ends the session it waits only a
  // little: the job ends first and the page gets no pause to say goodbye.
  const bool session_ending = instance->session_ending();
  if (session_ending) stop_all_work(*control, *jobs);
  if (page) close_page(*page, !session_ending);
  if (page_window == PageWindowOutcome::Native) platform->post_to_window(1);
  stop_all_work(*control, *jobs);
  voice.handle.stop_worker();
  voice.speech.stop();
  voice.shared.reset();
  voice.talk.reset();
  own_sender.reset();
  page.reset();
  stop_workers->store(true);
  stop_workers->notify_all();
  control->wake_waiters();
  watchdog.join();
  join_thread(brain_thread);
  join_thread(scenario_thread);
  timers_worker.join();
  // Rows that found task-times.csv held open would be lost with the process.
  flush_task_times(*platform);
  if (mode.tag == AppMode::Tag::Do) console.out(exchange_text(said_log->said_lines_since(0)));
  return done();
}

}  // namespace sorvel

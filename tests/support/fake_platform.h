#pragma once
// The one scriptable Platform for host tests. Every operation answers from a
// public field that a test sets; calls that act are recorded so a test can
// check what would have reached the computer. Later subsystems add fields here
// rather than writing doubles of their own.
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_bar_windows.h"
#include "fake_file_shell.h"
#include "system/platform.h"
#include "system/program.h"

namespace sorvel::testing {

// A screen picture of one shade, `w` by `h`.
inline ScreenCapture flat_capture(std::int32_t w, std::int32_t h, std::uint8_t shade) {
  ScreenCapture c;
  c.width = w;
  c.height = h;
  c.pixels.assign(static_cast<std::size_t>(w) * h * 4, shade);
  return c;
}

class FakeCapture final : public MicCapture {
 public:
  explicit FakeCapture(std::shared_ptr<std::atomic<int>> drops) : drops_(std::move(drops)) {}
  ~FakeCapture() override { ++*drops_; }

 private:
  std::shared_ptr<std::atomic<int>> drops_;
};

class FakePlatform final : public Platform {
 public:
  // --- what the fake answers (set by tests) --------------------------------
  mutable std::mutex lock;
  // The file actions every file_shell() call hands out.
  std::shared_ptr<FakeFileShell> shell = std::make_shared<FakeFileShell>();
  Capabilities caps{true, true, true, true};
  // The clock only moves when a test advances it, or when sleep() is called.
  mutable Duration now{0};
  Result<std::vector<MonitorInfo>> monitor_list =
      std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1920, 1080}, 96}};
  mutable std::optional<WindowInfo> front;  // mutable: an app that opens comes to the front
  std::pair<std::int32_t, std::int32_t> cursor{0, 0};
  // Under Wine each read asks the display server: counted.
  mutable std::atomic<int> cursor_reads{0};
  std::vector<OpenWindow> open_windows;
  bool watch_alive = true;
  bool key_down = false;
  std::optional<std::filesystem::path> roaming_dir;
  // Answers unpack_archive when set.
  std::function<Done(const std::filesystem::path&, const std::vector<std::string>&,
                     const std::filesystem::path&)>
      unpack;
  std::optional<std::filesystem::path> local_dir;
  std::vector<std::filesystem::path> program_dirs;
  std::optional<std::uint32_t> time_of_day = 12 * 3600;
  std::uint64_t unix_seconds = 1'800'000'000;
  Done send_input_result = done();
  Done clipboard_result = done();
  bool voice_id_built = true;
  std::optional<std::string> protect_failure;
  // Each clock reading moves the clock on by this much after answering (0:
  // the clock stands still between advances).
  Duration clock_step{0};
  // Called after every sleep() with the new time, outside the fake's lock, so
  // a test can act at an exact moment of a waiting loop.
  std::function<void(Duration)> on_sleep;
  // Called after every clock reading, outside the fake's lock, with how many
  // readings there have been: a test can act between two steps of a caller.
  std::function<void(int)> on_clock_read;
  // When set, decides each send_input's answer instead of send_input_result.
  std::function<Done(const InputAction&)> input_rule;
  // What watch_input answers; on success the queue it was given is kept in
  // watched_queue, so a test can play the hooks.
  Done watch_input_result = done();
  // The desktop: what every capture gives, the work area (none: the
  // monitor's own rectangle), what lies under any point, the front window's
  // controls, the ids of Sorvel's own windows and what window actions answer.
  Result<ScreenCapture> capture = fail("The screen could not be captured. It may be locked.");
  // When not empty, each capture (front-window query) takes the next of
  // these in place of `capture` (`front`); the last one then stays.
  mutable std::deque<Result<ScreenCapture>> captures;
  mutable std::deque<std::optional<WindowInfo>> fronts;
  std::optional<ScreenRect> work_area;
  std::optional<std::string> element_name;
  // Answers for single points, before element_name.
  std::map<std::pair<std::int32_t, std::int32_t>, std::optional<std::string>> element_names_at;
  std::optional<ScreenRect> element_rect;
  std::optional<std::vector<UiElement>> window_controls;
  std::vector<std::string> own_window_ids;
  bool window_action_result = false;
  // When set, decides each window_action's answer instead of
  // window_action_result.
  std::function<bool(WindowAction, const std::string&)> window_rule;
  // The mouse hook's waiting clicks, handed out once; the system's animation
  // setting.
  mutable std::vector<PrimaryClick> primary_clicks;
  bool animations = true;

  // The single instance: without a count another copy holds the event; with
  // one, this copy claims it and each poll takes one pending signal.
  std::shared_ptr<std::atomic<int>> instance_signals;
  bool wake_result = false;
  // What make_native_window answers; on success a FakeBarWindows.
  Done native_window_result = fail("I could not make my window.");

  // The credential store: read_key answers from it and a store_key that
  // store_key_result lets through writes into it.
  mutable std::map<std::string, std::string> stored_keys;
  Done store_key_result = done();
  // What start_menu_apps lists and what open_app_by_name answers.
  std::vector<StartApp> start_apps;
  Done open_app_result = fail("I found no app with that name.");
  // When set, an app that opens comes to the front as this window.
  std::optional<WindowInfo> front_after_open;
  // Starting with Windows: the state set_start_with_windows changes unless
  // start_with_windows_result refuses. What the job, the add-on host and
  // Chrome answer.
  mutable bool start_with_windows = false;
  Done start_with_windows_result = done();
  bool child_job_result = true;
  Done addon_host_result = done();
  Done chrome_result = fail("Chrome is not installed.");
  // What the speech library's runtime check answers, and the folders asked.
  Done runtime_result = done();
  mutable std::vector<std::filesystem::path> runtime_asked;
  // Who holds a loopback listener: this test process, running this program,
  // unless a test says otherwise.
  std::optional<ListenerProcess> listener_process = ListenerProcess{own_process_id(), true};

  // The microphone: a start is refused while refusals are left, else the
  // block sender is kept for the test to send on; every dropped capture is
  // counted. The talk key: a watch that talk_key_result lets through keeps
  // its event sender.
  mutable int mic_refusals = 0;
  // A capture whose thread died at once: the start succeeds, but the block
  // sender is dropped, so the channel closes without a word.
  bool mic_senders_dropped = false;
  // What audio_devices_present answers.
  AudioDevices audio_devices;
  mutable std::optional<Sender<MicBlock>> mic_sender;
  mutable int mic_starts = 0;
  std::shared_ptr<std::atomic<int>> mic_drops = std::make_shared<std::atomic<int>>(0);
  Done talk_key_result = fail("The talk key could not be watched.");
  mutable std::optional<Sender<bool>> talk_key_sender;

  // --- what the fake saw -----------------------------------------------------
  mutable std::vector<OpenTarget> opened_targets;
  mutable std::vector<std::pair<std::string, std::filesystem::path>> addon_hosts;
  mutable int chrome_starts = 0;
  mutable std::vector<std::uint16_t> listener_ports_asked;
  mutable std::vector<bool> native_window_asks;  // the keep-out-of-captures choice of each call
  mutable std::vector<bool> instance_claims;     // the signal choice of each claim
  mutable int wake_calls = 0;
  mutable std::vector<AppWindowCommand> posted_commands;
  mutable std::vector<InputAction> sent_input;
  mutable std::vector<std::pair<WindowAction, std::string>> window_actions;
  mutable std::shared_ptr<ControlEventQueue> watched_queue;
  mutable std::vector<TabGestureWindow> tab_windows;
  mutable std::vector<std::string> clipboard_texts;
  mutable std::vector<Duration> sleeps;
  mutable int clock_readings = 0;
  mutable int beeps = 0;
  mutable std::vector<std::uintptr_t> jobbed_children;  // each child handed to the kill-on-close job
  mutable int monitor_calls = 0;

  template <class T>
  static T next_of(std::deque<T>& sequence, const T& otherwise) {
    if (sequence.empty()) return otherwise;
    T value = sequence.front();
    if (sequence.size() > 1) sequence.pop_front();
    return value;
  }

  void advance(Duration d) {
    std::lock_guard g(lock);
    now += d;
  }

  std::string platform_name() const override { return "Fake"; }
  Capabilities capabilities() const override { return caps; }
  Duration clock_now() const override {
    Duration answer;
    int reading;
    {
      std::lock_guard g(lock);
      answer = now;
      now += clock_step;
      reading = ++clock_readings;
    }
    if (on_clock_read) on_clock_read(reading);
    return answer;
  }
  void sleep(Duration d) const override {
    Duration after;
    {
      std::lock_guard g(lock);
      sleeps.push_back(d);
      now += d;
      after = now;
    }
    if (on_sleep) on_sleep(after);
  }
  Result<std::vector<MonitorInfo>> monitors() const override {
    ++monitor_calls;
    return monitor_list;
  }
  Result<ScreenCapture> capture_screen(const MonitorInfo&) const override {
    std::lock_guard g(lock);
    return next_of(captures, capture);
  }
  std::optional<WindowInfo> front_window() const override {
    std::lock_guard g(lock);
    return next_of(fronts, front);
  }
  std::pair<std::int32_t, std::int32_t> cursor_position() const override {
    cursor_reads.fetch_add(1);
    return cursor;
  }
  Done send_input(const InputAction& a) const override {
    std::lock_guard g(lock);
    sent_input.push_back(a);
    if (input_rule) return input_rule(a);
    return send_input_result;
  }
  Done watch_input(std::shared_ptr<ControlEventQueue> queue) const override {
    std::lock_guard g(lock);
    if (watch_input_result) watched_queue = std::move(queue);
    return watch_input_result;
  }
  bool input_watch_alive() const override { return watch_alive; }
  bool any_key_down() const override { return key_down; }
  bool set_tab_gesture_window(const TabGestureWindow& w) const override {
    std::lock_guard g(lock);
    tab_windows.push_back(w);
    return watch_alive;
  }
  std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const override {
    if (auto it = element_names_at.find({x, y}); it != element_names_at.end()) return it->second;
    return element_name;
  }
  std::vector<OpenWindow> list_open_windows() const override { return open_windows; }
  bool window_action(WindowAction action, const std::string& id) const override {
    std::lock_guard g(lock);
    window_actions.emplace_back(action, id);
    if (window_rule) return window_rule(action, id);
    return window_action_result;
  }
  Done open_app_by_name(const OpenTarget& target) const override {
    std::lock_guard g(lock);
    opened_targets.push_back(target);
    if (open_app_result && front_after_open) front = *front_after_open;
    return open_app_result;
  }
  Result<std::unique_ptr<BarWindows>> make_native_window(bool keep_out) const override {
    {
      std::lock_guard g(lock);
      native_window_asks.push_back(keep_out);
    }
    if (!native_window_result) return fail(native_window_result.error());
    return std::unique_ptr<BarWindows>(std::make_unique<FakeBarWindows>());
  }
  std::vector<PrimaryClick> take_primary_clicks() const override {
    std::lock_guard g(lock);
    return std::exchange(primary_clicks, {});
  }
  ScreenRect work_area_at(const MonitorInfo& m) const override { return work_area.value_or(m.rect); }
  std::optional<ScreenRect> element_rect_at(std::int32_t, std::int32_t) const override {
    return element_rect;
  }
  std::optional<std::vector<UiElement>> front_window_controls(const std::string&) const override {
    return window_controls;
  }
  std::string ui_font() const override { return "Segoe UI"; }
  bool animations_enabled() const override { return animations; }
  Done set_clipboard_text(const std::string& text) const override {
    std::lock_guard g(lock);
    clipboard_texts.push_back(text);
    return clipboard_result;
  }
  bool add_child_to_job(ChildProcessRef child) const override {
    std::lock_guard g(lock);
    jobbed_children.push_back(child.handle);
    return child_job_result;
  }
  std::unique_ptr<MicCapture> start_audio_input(Sender<MicBlock> blocks) const override {
    std::lock_guard g(lock);
    ++mic_starts;
    if (mic_refusals > 0) {
      --mic_refusals;
      return nullptr;
    }
    if (mic_senders_dropped)
      blocks.reset();
    else
      mic_sender = std::move(blocks);
    return std::make_unique<FakeCapture>(mic_drops);
  }
  std::unique_ptr<Speaker> start_audio_output() const override { return nullptr; }
  Done watch_talk_key(const TalkKey&, Sender<bool> events) const override {
    std::lock_guard g(lock);
    if (talk_key_result) talk_key_sender = std::move(events);
    return talk_key_result;
  }
  Done run_voice_worker(const std::filesystem::path&) const override { return fail("not in tests"); }
  bool voice_id_available() const override { return voice_id_built; }
  Done run_who_process(const std::filesystem::path&) const override { return fail("not in tests"); }
  // A reversible stand-in for data protection, so stored files round-trip;
  // with a failure set, protecting fails with it.
  Result<std::string> protect_bytes(const std::string& bytes) const override {
    if (protect_failure) return fail(*protect_failure);
    return "P:" + bytes;
  }
  Result<std::string> unprotect_bytes(const std::string& bytes) const override {
    if (bytes.rfind("P:", 0) != 0) return fail("Windows could not unlock the file.");
    return bytes.substr(2);
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return local_dir; }
  Done unpack_archive(const std::filesystem::path& archive, const std::vector<std::string>& members,
                      const std::filesystem::path& folder) const override {
    if (unpack) return unpack(archive, members, folder);
    return fail("This Windows is too old to unpack the files. Update Windows first.");
  }
  std::optional<std::filesystem::path> roaming_data_dir() const override { return roaming_dir; }
  std::vector<std::filesystem::path> program_folders() const override { return program_dirs; }
  std::vector<StartApp> start_menu_apps() const override { return start_apps; }
  std::string main_modifier_name() const override { return "ctrl"; }
  bool is_own_window(const std::string& id) const override {
    return std::find(own_window_ids.begin(), own_window_ids.end(), id) != own_window_ids.end();
  }
  std::shared_ptr<FileShell> file_shell() const override { return shell; }
  std::optional<std::uint32_t> local_time_of_day() const override { return time_of_day; }
  std::uint64_t unix_time() const override { return unix_seconds; }
  void beep() const override {
    std::lock_guard g(lock);
    ++beeps;
  }
  std::unique_ptr<InstanceSignal> claim_single_instance(bool signal_running) const override {
    struct Signal final : InstanceSignal {
      std::shared_ptr<std::atomic<int>> pending;
      bool poll() override {
        int n = pending->load();
        while (n > 0 && !pending->compare_exchange_weak(n, n - 1)) {
        }
        return n > 0;
      }
    };
    std::lock_guard g(lock);
    instance_claims.push_back(signal_running);
    if (!instance_signals) return nullptr;
    auto signal = std::make_unique<Signal>();
    signal->pending = instance_signals;
    return signal;
  }
  bool wake_running_copy() const override {
    std::lock_guard g(lock);
    ++wake_calls;
    return wake_result;
  }
  Result<PageWindowOutcome> open_page_window(const std::string&, const std::string&,
                                             Sender<WindowEvent>) const override {
    return fail("The window could not open.");
  }
  void post_to_window(AppWindowCommand command) const override {
    std::lock_guard g(lock);
    posted_commands.push_back(command);
  }
  AudioDevices audio_devices_present() const override { return audio_devices; }
  std::optional<std::string> read_key(const std::string& name) const override {
    std::lock_guard g(lock);
    auto it = stored_keys.find(name);
    if (it == stored_keys.end()) return std::nullopt;
    return it->second;
  }
  Done store_key(const std::string& name, const std::optional<std::string>& key) const override {
    std::lock_guard g(lock);
    if (!store_key_result) return store_key_result;
    if (key) {
      stored_keys[name] = *key;
    } else {
      stored_keys.erase(name);
    }
    return done();
  }
  bool starts_with_windows() const override {
    std::lock_guard g(lock);
    return start_with_windows;
  }
  Done set_start_with_windows(bool on) const override {
    std::lock_guard g(lock);
    if (start_with_windows_result) start_with_windows = on;
    return start_with_windows_result;
  }
  MicrophoneAccess microphone_allowed() const override { return MicrophoneAccess::Unknown; }
  Done open_microphone_settings() const override { return fail("Windows Settings did not open."); }
  Done register_addon_host(const std::string& host_name,
                           const std::filesystem::path& manifest) const override {
    std::lock_guard g(lock);
    addon_hosts.emplace_back(host_name, manifest);
    return addon_host_result;
  }
  Done start_chrome() const override {
    std::lock_guard g(lock);
    ++chrome_starts;
    return chrome_result;
  }
  Done speech_library_runtime(const std::filesystem::path& voice_folder) const override {
    std::lock_guard g(lock);
    runtime_asked.push_back(voice_folder);
    return runtime_result;
  }
  std::optional<ListenerProcess> loopback_listener_owner(std::uint16_t port) const override {
    std::lock_guard g(lock);
    listener_ports_asked.push_back(port);
    return listener_process;
  }
};

}  // namespace sorvel::testing

#pragma once
// A Platform that hands every operation to another one; a test derives from
// it and answers the few operations it scripts itself.
#include <memory>
#include <utility>

#include "system/platform.h"

namespace sorvel::testing {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(PlatformPtr real) : real_(std::move(real)) {}

  std::string platform_name() const override { return real_->platform_name(); }
  Capabilities capabilities() const override { return real_->capabilities(); }
  Duration clock_now() const override { return real_->clock_now(); }
  void sleep(Duration d) const override { return real_->sleep(d); }
  Result<std::vector<MonitorInfo>> monitors() const override { return real_->monitors(); }
  Result<ScreenCapture> capture_screen(const MonitorInfo& m) const override {
    return real_->capture_screen(m);
  }
  std::optional<WindowInfo> front_window() const override { return real_->front_window(); }
  std::pair<std::int32_t, std::int32_t> cursor_position() const override { return real_->cursor_position(); }
  Done send_input(const InputAction& a) const override { return real_->send_input(a); }
  Done watch_input(std::shared_ptr<ControlEventQueue> queue) const override {
    return real_->watch_input(std::move(queue));
  }
  bool input_watch_alive() const override { return real_->input_watch_alive(); }
  bool any_key_down() const override { return real_->any_key_down(); }
  bool set_tab_gesture_window(const TabGestureWindow& w) const override {
    return real_->set_tab_gesture_window(w);
  }
  std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const override {
    return real_->element_at(x, y);
  }
  std::vector<OpenWindow> list_open_windows() const override { return real_->list_open_windows(); }
  bool window_action(WindowAction action, const std::string& id) const override {
    return real_->window_action(action, id);
  }
  Done open_app_by_name(const OpenTarget& target) const override { return real_->open_app_by_name(target); }
  Result<std::unique_ptr<BarWindows>> make_native_window(bool keep_out_of_captures) const override {
    return real_->make_native_window(keep_out_of_captures);
  }
  std::vector<PrimaryClick> take_primary_clicks() const override { return real_->take_primary_clicks(); }
  ScreenRect work_area_at(const MonitorInfo& m) const override { return real_->work_area_at(m); }
  std::optional<ScreenRect> element_rect_at(std::int32_t x, std::int32_t y) const override {
    return real_->element_rect_at(x, y);
  }
  std::optional<std::vector<UiElement>> front_window_controls(const std::string& id) const override {
    return real_->front_window_controls(id);
  }
  std::string ui_font() const override { return real_->ui_font(); }
  bool animations_enabled() const override { return real_->animations_enabled(); }
  Done set_clipboard_text(const std::string& text) const override { return real_->set_clipboard_text(text); }
  bool add_child_to_job(ChildProcessRef child) const override { return real_->add_child_to_job(child); }
  std::unique_ptr<MicCapture> start_audio_input(Sender<MicBlock> blocks) const override {
    return real_->start_audio_input(std::move(blocks));
  }
  std::unique_ptr<Speaker> start_audio_output() const override { return real_->start_audio_output(); }
  Done watch_talk_key(const TalkKey& key, Sender<bool> events) const override {
    return real_->watch_talk_key(key, std::move(events));
  }
  Done run_voice_worker(const std::filesystem::path& voice_folder) const override {
    return real_->run_voice_worker(voice_folder);
  }
  bool voice_id_available() const override { return real_->voice_id_available(); }
  Done run_who_process(const std::filesystem::path& voice_folder) const override {
    return real_->run_who_process(voice_folder);
  }
  Result<std::string> protect_bytes(const std::string& bytes) const override {
    return real_->protect_bytes(bytes);
  }
  Result<std::string> unprotect_bytes(const std::string& bytes) const override {
    return real_->unprotect_bytes(bytes);
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return real_->local_data_dir(); }
  Done unpack_archive(const std::filesystem::path& archive, const std::vector<std::string>& members,
                      const std::filesystem::path& folder) const override {
    return real_->unpack_archive(archive, members, folder);
  }
  std::optional<std::filesystem::path> roaming_data_dir() const override { return real_->roaming_data_dir(); }
  std::vector<std::filesystem::path> program_folders() const override { return real_->program_folders(); }
  std::vector<StartApp> start_menu_apps() const override { return real_->start_menu_apps(); }
  std::string main_modifier_name() const override { return real_->main_modifier_name(); }
  bool is_own_window(const std::string& id) const override { return real_->is_own_window(id); }
  std::shared_ptr<FileShell> file_shell() const override { return real_->file_shell(); }
  std::optional<std::uint32_t> local_time_of_day() const override { return real_->local_time_of_day(); }
  std::uint64_t unix_time() const override { return real_->unix_time(); }
  void beep() const override { return real_->beep(); }
  std::unique_ptr<InstanceSignal> claim_single_instance(bool signal_running) const override {
    return real_->claim_single_instance(signal_running);
  }
  bool wake_running_copy() const override { return real_->wake_running_copy(); }
  Result<PageWindowOutcome> open_page_window(const std::string& page_address,
                                             const std::string& quick_address,
                                             Sender<WindowEvent> events) const override {
    return real_->open_page_window(page_address, quick_address, std::move(events));
  }
  void post_to_window(AppWindowCommand command) const override { return real_->post_to_window(command); }
  AudioDevices audio_devices_present() const override { return real_->audio_devices_present(); }
  std::optional<std::string> read_key(const std::string& name) const override {
    return real_->read_key(name);
  }
  Done store_key(const std::string& name, const std::optional<std::string>& key) const override {
    return real_->store_key(name, key);
  }
  bool starts_with_windows() const override { return real_->starts_with_windows(); }
  Done set_start_with_windows(bool on) const override { return real_->set_start_with_windows(on); }
  MicrophoneAccess microphone_allowed() const override { return real_->microphone_allowed(); }
  Done open_microphone_settings() const override { return real_->open_microphone_settings(); }
  Done register_addon_host(const std::string& host_name,
                           const std::filesystem::path& manifest) const override {
    return real_->register_addon_host(host_name, manifest);
  }
  Done start_chrome() const override { return real_->start_chrome(); }
  Done speech_library_runtime(const std::filesystem::path& voice_folder) const override {
    return real_->speech_library_runtime(voice_folder);
  }
  std::optional<ListenerProcess> loopback_listener_owner(std::uint16_t port) const override {
    return real_->loopback_listener_owner(port);
  }

 protected:
  PlatformPtr real_;
};

}  // namespace sorvel::testing

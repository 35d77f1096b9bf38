#pragma once
#include "system/platform.h"

namespace sorvel {

// The Platform on Windows. It holds nothing itself; the state some operations
// need lives in process-wide variables owned by their modules.
class WindowsPlatform final : public Platform {
 public:
  std::string platform_name() const override;
  Capabilities capabilities() const override;
  Duration clock_now() const override;
  void sleep(Duration d) const override;
  Result<std::vector<MonitorInfo>> monitors() const override;
  Result<ScreenCapture> capture_screen(const MonitorInfo& m) const override;
  std::optional<WindowInfo> front_window() const override;
  std::pair<std::int32_t, std::int32_t> cursor_position() const override;
  Done send_input(const InputAction& a) const override;
  Done watch_input(std::shared_ptr<ControlEventQueue> queue) const override;
  bool input_watch_alive() const override;
  bool any_key_down() const override;
  bool set_tab_gesture_window(const TabGestureWindow& w) const override;
  std::optional<std::string> element_at(std::int32_t x, std::int32_t y) const override;
  std::vector<OpenWindow> list_open_windows() const override;
  bool window_action(WindowAction action, const std::string& id) const override;
  Done open_app_by_name(const OpenTarget& target) const override;
  Result<std::unique_ptr<BarWindows>> make_native_window(bool keep_out_of_captures) const override;
  std::vector<PrimaryClick> take_primary_clicks() const override;
  ScreenRect work_area_at(const MonitorInfo& m) const override;
  std::optional<ScreenRect> element_rect_at(std::int32_t x, std::int32_t y) const override;
  std::optional<std::vector<UiElement>> front_window_controls(const std::string& id) const override;
  std::string ui_font() const override;
  bool animations_enabled() const override;
  Done set_clipboard_text(const std::string& text) const override;
  bool add_child_to_job(ChildProcessRef child) const override;
  std::unique_ptr<MicCapture> start_audio_input(Sender<MicBlock> blocks) const override;
  std::unique_ptr<Speaker> start_audio_output() const override;
  Done watch_talk_key(const TalkKey& key, Sender<bool> events) const override;
  Done run_voice_worker(const std::filesystem::path& voice_folder) const override;
  bool voice_id_available() const override;
  Done run_who_process(const std::filesystem::path& voice_folder) const override;
  Result<std::string> protect_bytes(const std::string& bytes) const override;
  Result<std::string> unprotect_bytes(const std::string& bytes) const override;
  std::optional<std::filesystem::path> local_data_dir() const override;
  Done unpack_archive(const std::filesystem::path& archive, const std::vector<std::string>& members,
                      const std::filesystem::path& folder) const override;
  std::optional<std::filesystem::path> roaming_data_dir() const override;
  std::vector<std::filesystem::path> program_folders() const override;
  std::vector<StartApp> start_menu_apps() const override;
  std::string main_modifier_name() const override;
  bool is_own_window(const std::string& id) const override;
  std::shared_ptr<FileShell> file_shell() const override;
  std::optional<std::uint32_t> local_time_of_day() const override;
  std::uint64_t unix_time() const override;
  void beep() const override;
  std::unique_ptr<InstanceSignal> claim_single_instance(bool signal_running) const override;
  bool wake_running_copy() const override;
  Result<PageWindowOutcome> open_page_window(const std::string& page_address, const std::string& quick_address,
                                             Sender<WindowEvent> events) const override;
  void post_to_window(AppWindowCommand command) const override;
  AudioDevices audio_devices_present() const override;
  std::optional<std::string> read_key(const std::string& name) const override;
  Done store_key(const std::string& name, const std::optional<std::string>& key) const override;
  bool starts_with_windows() const override;
  Done set_start_with_windows(bool on) const override;
  MicrophoneAccess microphone_allowed() const override;
  Done open_microphone_settings() const override;
  Done register_addon_host(const std::string& host_name, const std::filesystem::path& manifest) const override;
  Done start_chrome() const override;
  Done speech_library_runtime(const std::filesystem::path& voice_folder) const override;
  std::optional<ListenerProcess> loopback_listener_owner(std::uint16_t port) const override;
};

// The one shared platform of the process.
PlatformPtr make_windows_platform();

// The file time arithmetic of unix_time, apart so it can be checked with any
// clock reading: 100-ns units since 1601 to whole seconds since 1970, 0 before.
std::uint64_t unix_seconds_from_file_time(std::uint64_t file_time);

}  // namespace sorvel

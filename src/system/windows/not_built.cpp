// The Windows operations whose services are not built yet. Each gives the
// failure or the empty answer its callers already handle; the subsystem that
// builds it moves it out of this file whole.
#include "system/windows/windows_platform.h"

namespace sorvel {

Result<std::vector<MonitorInfo>> WindowsPlatform::monitors() const { return fail("Windows shows no screen."); }
Result<ScreenCapture> WindowsPlatform::capture_screen(const MonitorInfo&) const {
  return fail("The screen could not be captured. It may be locked.");
}
std::optional<WindowInfo> WindowsPlatform::front_window() const { return std::nullopt; }
std::pair<std::int32_t, std::int32_t> WindowsPlatform::cursor_position() const { return {0, 0}; }
std::optional<std::string> WindowsPlatform::element_at(std::int32_t, std::int32_t) const { return std::nullopt; }
std::vector<OpenWindow> WindowsPlatform::list_open_windows() const { return {}; }
bool WindowsPlatform::window_action(WindowAction, const std::string&) const { return false; }
Done WindowsPlatform::open_app_by_name(const OpenTarget&) const { return fail("Windows could not open that."); }
ScreenRect WindowsPlatform::work_area_at(const MonitorInfo& m) const { return m.rect; }
std::optional<ScreenRect> WindowsPlatform::element_rect_at(std::int32_t, std::int32_t) const { return std::nullopt; }
std::optional<std::vector<UiElement>> WindowsPlatform::front_window_controls(const std::string&) const {
  return std::nullopt;
}
bool WindowsPlatform::add_child_to_job(ChildProcessRef) const { return false; }
std::unique_ptr<MicCapture> WindowsPlatform::start_audio_input(Sender<MicBlock> blocks) const {
  MicBlock failed;
  failed.failed = true;
  blocks.try_send(std::move(failed));
  return nullptr;
}
std::unique_ptr<Speaker> WindowsPlatform::start_audio_output() const { return nullptr; }
Done WindowsPlatform::run_voice_worker(const std::filesystem::path&) const {
  return fail("Voice is not built on this system yet.");
}
Done WindowsPlatform::run_who_process(const std::filesystem::path&) const {
  return fail("Voice is not built on this system yet.");
}
Result<std::string> WindowsPlatform::protect_bytes(const std::string&) const {
  return fail("Windows could not lock the file.");
}
Result<std::string> WindowsPlatform::unprotect_bytes(const std::string&) const {
  return fail("Windows could not unlock the file.");
}
std::vector<StartApp> WindowsPlatform::start_menu_apps() const { return {}; }
bool WindowsPlatform::is_own_window(const std::string&) const { return false; }
Result<PageWindowOutcome> WindowsPlatform::open_page_window(const std::string&, const std::string&,
                                                            Sender<WindowEvent>) const {
  return fail("The window is not built on this system yet.");
}
AudioDevices WindowsPlatform::audio_devices_present() const { return {}; }
std::optional<std::string> WindowsPlatform::read_key(const std::string&) const { return std::nullopt; }
Done WindowsPlatform::store_key(const std::string&, const std::optional<std::string>&) const {
  return fail("Windows did not let me keep the key.");
}
bool WindowsPlatform::starts_with_windows() const { return false; }
Done WindowsPlatform::set_start_with_windows(bool) const { return fail("Windows did not let me start with it."); }
MicrophoneAccess WindowsPlatform::microphone_allowed() const { return MicrophoneAccess::Unknown; }
Done WindowsPlatform::open_microphone_settings() const { return fail("Windows Settings did not open."); }
Done WindowsPlatform::register_addon_host(const std::string&, const std::filesystem::path&) const {
  return fail("Windows did not let me tell Chrome about the add-on.");
}
Done WindowsPlatform::start_chrome() const { return fail("Chrome did not start."); }

}  // namespace sorvel

// The Windows operations whose services are not built yet. Each gives the
// failure or the empty answer its callers already handle; the subsystem that
// builds it moves it out of this file whole.
#include "system/windows/windows_platform.h"

namespace sorvel {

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
Result<PageWindowOutcome> WindowsPlatform::open_page_window(const std::string&, const std::string&,
                                                            Sender<WindowEvent>) const {
  return fail("The window is not built on this system yet.");
}
AudioDevices WindowsPlatform::audio_devices_present() const { return {}; }
MicrophoneAccess WindowsPlatform::microphone_allowed() const { return MicrophoneAccess::Unknown; }
Done WindowsPlatform::open_microphone_settings() const { return fail("Windows Settings did not open."); }

}  // namespace sorvel

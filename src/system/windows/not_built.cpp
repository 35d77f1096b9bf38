// The Windows operations whose services are not built yet. Each gives the
// failure or the empty answer its callers already handle; the subsystem that
// builds it moves it out of this file whole.
#include "system/windows/windows_platform.h"

namespace sorvel {

Done WindowsPlatform::run_voice_worker(const std::filesystem::path&) const {
  return fail("Voice is not built on this system yet.");
}
Result<PageWindowOutcome> WindowsPlatform::open_page_window(const std::string&, const std::string&,
                                                            Sender<WindowEvent>) const {
  return fail("The window is not built on this system yet.");
}

}  // namespace sorvel

// The Windows operations whose services are not built yet. Each gives the
// failure or the empty answer its callers already handle; the subsystem that
// builds it moves it out of this file whole.
#include "system/windows/app_window.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

// The page window itself comes with the window subsystem; until then Sorvel
// opens its page in Edge.
Done create_app_window(AppWindowStart&) {
  return fail("The page window is not built on this system yet.");
}
void quit_app_window() {}

}  // namespace sorvel

#include "system/windows/dpi.h"

#include <windows.h>

namespace sorvel {

bool use_physical_pixels() {
  const DPI_AWARENESS_CONTEXT v2 = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
  if (AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), v2)) return true;
  if (!SetThreadDpiAwarenessContext(v2)) return false;
  return AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), v2) != FALSE;
}

}  // namespace sorvel

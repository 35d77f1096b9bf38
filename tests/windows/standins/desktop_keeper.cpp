// Holds the Wine desktop open for a whole test run. Wine ends its desktop
// process a moment after the last program using the desktop has gone; the
// next program to need one starts it again as its own child, and that child
// inherits the program's output. Under ctest the restarted desktop then
// holds a finished test's output pipe, and ctest waits on it until the
// test's time runs out. The scripts start this program, with no captured
// output, before any test, and end it by its id.
#include <windows.h>

int wmain() {
  // A message-only window ties this thread to the desktop without showing
  // anything or joining the list of top-level windows.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

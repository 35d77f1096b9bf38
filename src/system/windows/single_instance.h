#pragma once
// One running copy a Windows session, and the commands other threads post to
// the page window.
#include <windows.h>

#include <memory>

#include "system/platform.h"

namespace sorvel {

// The session-local event name the first copy holds.
inline constexpr wchar_t instance_event_name[] = L"Local\\SorvelApp";

// Claims the named auto-reset event: the signal when this caller made it,
// nothing when it existed already (then, when asked, it is signalled once) or
// could not be made. The signal owns the event handle; the app run keeps it to
// its very end.
std::unique_ptr<InstanceSignal> claim_named_instance(const wchar_t* name, bool signal_running);

// The page window of this process, set by the code that makes it once it
// exists; null before that and while the page shows in a browser instead.
void set_page_window(HWND window);
HWND page_window();

// The message that carries an AppWindowCommand as its first parameter.
inline constexpr UINT app_window_message = WM_APP + 1;

}  // namespace sorvel

#pragma once
// What the page window's code shares beyond create_app_window and
// quit_app_window (app_window.h).
#include <windows.h>

namespace sorvel {

// The message the tray icon sends its window; the event is lParam's low word.
inline constexpr UINT tray_message = WM_APP + 2;

// Whether Windows is set to dark apps.
bool uses_dark_theme();

}  // namespace sorvel

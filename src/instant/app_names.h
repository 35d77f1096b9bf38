#pragma once
// App names as people say them: the name looked for, the name shown, whether
// an open window answers to it, and the nearest known name for a slip of the
// tongue or the keyboard ("spotfy").
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/platform.h"

namespace sorvel {

// The spoken name without its lead and trail words ("my chrome app",
// "chrome from the taskbar" give "chrome"); a part of the same text.
std::string_view clean_app_name(std::string_view spoken);

// The name a spoken one stands for ("chrome" is "google chrome"), or the
// name itself.
std::string app_alias(std::string_view name);

// Each word with its first character upper-cased ("notepad++" gives
// "Notepad++").
std::string title_case(std::string_view name);

// Whether the window answers to the looked-for name or to the spoken one.
bool window_matches_name(std::string_view name, std::string_view spoken, const OpenWindow& window);

// The edit distance of a near candidate, none when it is too far off.
std::optional<std::size_t> near_name_distance(std::string_view candidate, std::string_view name);

// The one nearest Start-menu or open app name; none when none is near or two
// are equally near.
std::optional<std::string> closest_app_name(std::string_view name, std::span<const StartApp> start_apps,
                                            std::span<const OpenWindow> windows);

}  // namespace sorvel

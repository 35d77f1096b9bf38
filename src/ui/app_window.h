#pragma once
// The rules of the page window, the quick panel and the tray that need no
// window to work out: which addresses and messages the page may use, where
// the two windows go, and what each command code and tray item does.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// The address every page address must begin with: the scheme, host and port
// of the page, then "/". A bare prefix of the host would let
// "http://127.0.0.1:51234/" or "http://127.0.0.1:5123@elsewhere/" through.
std::string page_origin(std::string_view page_address);
bool is_from_page(std::string_view address, std::string_view origin);

// The four messages the page may send; anything else is ignored.
enum class PageMessage : std::uint8_t { None, Open, ThemeLight, ThemeDark, HideQuick };
PageMessage page_message(std::string_view text);

// The main window's place at creation: none when no monitor is known, so
// Windows picks the position.
std::optional<ScreenRect> main_window_place(const std::vector<MonitorInfo>& monitors);
inline constexpr std::int32_t default_main_width = 1180;
inline constexpr std::int32_t default_main_height = 800;

// The quick panel at the bottom right of the work area, at the panel's DPI.
ScreenRect quick_panel_place(const ScreenRect& work_area, std::uint32_t dpi);

// What the window thread does for a posted command code. Only 0 and 2 are
// asked for by name; everything else quits.
enum class PageWindowAction : std::uint8_t { None, OpenMain, ToggleQuick, Stop, Quit };
PageWindowAction command_action(AppWindowCommand code);

struct TrayMenuItem {
  std::uint32_t id;  // 0 for the separator
  std::string_view text;
};
inline constexpr std::array<TrayMenuItem, 5> tray_menu_items{{
    {1, "Open Sorvel"},
    {2, "Quick panel"},
    {3, "Stop"},
    {0, ""},
    {4, "Quit Sorvel"},
}};
// The chosen item's effect; a dismissed menu (0) or an unknown id does
// nothing.
PageWindowAction tray_item_action(std::uint32_t id);

}  // namespace sorvel

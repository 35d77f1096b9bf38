#include "ui/app_window.h"

#include <algorithm>

#include "ui/draw.h"

namespace sorvel {

std::string page_origin(std::string_view page_address) {
  std::size_t cut = page_address.size();
  std::size_t at = 0;
  for (int slash = 0; slash < 3; ++slash) {
    const std::size_t found = page_address.find('/', at);
    if (found == std::string_view::npos) break;
    if (slash == 2) cut = found;
    at = found + 1;
  }
  return std::string(page_address.substr(0, cut)) + "/";
}

bool is_from_page(std::string_view address, std::string_view origin) {
  return !origin.empty() && address.starts_with(origin);
}

PageMessage page_message(std::string_view text) {
  if (text == "open") return PageMessage::Open;
  if (text == "theme light") return PageMessage::ThemeLight;
  if (text == "theme dark") return PageMessage::ThemeDark;
  if (text == "hide quick") return PageMessage::HideQuick;
  return PageMessage::None;
}

namespace {

bool holds_origin(const ScreenRect& r) {
  return r.x <= 0 && 0 < r.x + r.width && r.y <= 0 && 0 < r.y + r.height;
}

}  // namespace

std::optional<ScreenRect> main_window_place(const std::vector<MonitorInfo>& monitors) {
  if (monitors.empty()) return std::nullopt;
  // A second monitor is where people keep a window like this one; the
  // primary one (the one holding 0, 0) is the fallback.
  auto chosen = std::ranges::find_if(monitors, [](const MonitorInfo& m) { return !holds_origin(m.rect); });
  if (chosen == monitors.end()) {
    chosen = std::ranges::find_if(monitors, [](const MonitorInfo& m) { return holds_origin(m.rect); });
  }
  const MonitorInfo& m = *chosen;
  const double s = m.dpi / 96.0;
  const std::int32_t width = std::min(trunc_i32(default_main_width * s), m.rect.width - 40);
  const std::int32_t height = std::min(trunc_i32(default_main_height * s), m.rect.height - 80);
  return ScreenRect{m.rect.x + (m.rect.width - width) / 2, m.rect.y + (m.rect.height - height) / 2, width,
                    height};
}

ScreenRect quick_panel_place(const ScreenRect& work_area, std::uint32_t dpi) {
  const double s = std::max<std::uint32_t>(dpi, 96) / 96.0;
  const std::int32_t width = trunc_i32(400 * s);
  const std::int32_t height = std::min(trunc_i32(580 * s), work_area.height - 24);
  const std::int32_t margin = trunc_i32(12 * s);
  return ScreenRect{work_area.x + work_area.width - margin - width,
                    work_area.y + work_area.height - margin - height, width, height};
}

PageWindowAction command_action(AppWindowCommand code) {
  switch (code) {
    case 0:
      return PageWindowAction::ToggleQuick;
    case 2:
      return PageWindowAction::OpenMain;
    default:
      return PageWindowAction::Quit;
  }
}

PageWindowAction tray_item_action(std::uint32_t id) {
  switch (id) {
    case 1:
      return PageWindowAction::OpenMain;
    case 2:
      return PageWindowAction::ToggleQuick;
    case 3:
      return PageWindowAction::Stop;
    case 4:
      return PageWindowAction::Quit;
    default:
      return PageWindowAction::None;
  }
}

}  // namespace sorvel

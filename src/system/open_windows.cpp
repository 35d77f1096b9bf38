#include "system/open_windows.h"

#include <limits>

#include "unicode.h"

namespace sorvel {

std::optional<std::uint64_t> parse_window_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string window_id_text(std::uint64_t handle) {
  return std::to_string(handle);
}

std::string app_name_from_image_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::string(name);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool listed_kind(const WindowLook& look) {
  if (!look.visible || look.cloaked) return false;
  return look.app_window || (!look.tool_window && !look.owned);
}

bool listed_title(std::string_view title) {
  return !title.empty() && title != "Program Manager" && title != "Sorvel";
}

bool next_desktop_in_front(bool desktop_in_front, const ForegroundFacts& front) {
  if (!front.exists) return desktop_in_front;
  const std::string_view cls = front.class_name;
  if (cls == "Shell_SecondaryTrayWnd" || cls == "Shell_TrayWnd") return desktop_in_front;
  if (cls == "Progman" || cls == "WorkerW") return true;
  if (front.title == "Sorvel") return desktop_in_front;
  if (to_lower(front.app).starts_with("sorvel")) return desktop_in_front;
  if (front.process_id == 0) return false;
  if (front.own_process) return desktop_in_front;
  if (front.in_child_job) return desktop_in_front;
  return false;
}

void mark_window_in_front(std::vector<OpenWindow>& windows, bool desktop_in_front) {
  if (desktop_in_front) return;
  for (OpenWindow& w : windows) {
    if (!w.minimized) {
      w.in_front = true;
      return;
    }
  }
}

bool bring_to_front(WindowActivation& window) {
  if (window.minimized()) window.restore();
  if (window.in_front()) return true;
  window.ask_foreground();
  for (int look = 1; look <= kFrontLooks; ++look) {
    if (window.in_front()) return true;
    if (look == kLooksBeforeSwitch) window.switch_to();
    window.pause();
  }
  return false;
}

}  // namespace sorvel

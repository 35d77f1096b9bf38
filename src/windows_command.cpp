#include "windows_command.h"

#include <fmt/format.h>

namespace sorvel {

std::string open_window_line(const OpenWindow& window) {
  const char* state = window.in_front ? "in front" : window.minimized ? "minimized" : "";
  return fmt::format("{:<10} {:<20} {}", state, window.app, window.title);
}

Done windows_command(const Platform& platform, Console& console) {
  std::string text;
  for (const OpenWindow& w : platform.list_open_windows()) {
    text += open_window_line(w);
    text += '\n';
  }
  if (!text.empty()) console.out(text);
  return done();
}

}  // namespace sorvel

#include "brain/observer.h"

#include <string>

#include "app_run/records.h"

namespace sorvel {

bool RequestObserver::should_stop() {
  return live_.live_turn_over(turn_);
}

bool RequestObserver::tool_running() {
  return door_.tool_calls.load() != 0;
}

void RequestObserver::answer_so_far(std::string_view text) {
  door_.live.say(text);
}

void RequestObserver::now_doing(std::string_view text) {
  door_.live.show_text(text);
}

void RequestObserver::design_note(std::string_view text) {
  door_.live.show_request_caption("Design " + std::string(text));
}

}  // namespace sorvel

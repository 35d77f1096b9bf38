#include "later/try.h"

#include "app_run/records.h"

namespace sorvel {

void try_echo_thread(Receiver<Request> requests, std::shared_ptr<ControlState> control, LiveLink live) {
  while (auto request = requests.recv()) {
    // Only the page makes page commands, and this run has no page to act on.
    if (request->is_page_command()) continue;
    const std::string* text = &request->text;
    auto turn = control->live_may_start(false, WatchMode::Any, true);
    const std::string answer = "You said: " + *text;
    if (live.said_log()) {
      live.said_log()->push_said_line(SaidLineKind::You, *text);
      live.said_log()->push_said_line(SaidLineKind::Sorvel, answer);
    }
    live.say_and_show(answer);
    if (turn) control->live_finish_turn_timed(*turn);
  }
}

void try_scenario_thread(std::string name, std::shared_ptr<ControlState>, LiveLink live) {
  live.say_and_show("The " + name + " try is not built yet.");
}

void try_background_thread(std::shared_ptr<DoorState> door) {
  door->live.say_and_show("The background try is not built yet.");
}

}  // namespace sorvel

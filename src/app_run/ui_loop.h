#pragma once
// The UI thread's loop: one pass every 16 ms (8 ms while the drawing asks for
// fast frames) that lets the face and bar react and draw, watches what can
// end the app, hands typed requests on, and carries out the demo, `do` and
// try behaviours.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_mode.h"
#include "app_run/records.h"
#include "app_run/ui_state.h"
#include "brain/request.h"
#include "channel.h"
#include "console.h"
#include "system/platform.h"

namespace sorvel {

enum class UiLoopEnd : std::uint8_t { BarClosed, Quit, InstanceSignal, WindowQuit, PageSilence, DoFinished };

struct UiLoopParts {
  AppMode mode;
  InstanceSignal* instance = nullptr;
  Flag quit;
  std::shared_ptr<PageServer> page;
  Receiver<WindowEvent>* window_events = nullptr;  // only when a page window was asked for
  std::optional<PageWindowOutcome> page_window;
  std::optional<Sender<Request>>* own_sender = nullptr;
  std::shared_ptr<SpeechQueue> speech;
  // Set by the brain worker's thread as its last act; none without a worker.
  Flag brain_finished;
  std::shared_ptr<DoorState> door;
  std::optional<std::thread>* scenario_thread = nullptr;
  Console* console = nullptr;
};

UiLoopEnd run_ui_loop(UiState& ui, UiLoopParts& parts);

// Counts the time since the last count into the page's silence, at most one
// second a call (so a sleeping PC counts as one second); true once the page
// has been silent for two minutes.
bool count_page_silence(PageServer& page);

inline constexpr std::string_view page_closed_line = "The app window was closed, so Sorvel closes too.";

using HitTest = std::function<std::uint8_t(std::int32_t, std::int32_t)>;

// The person's primary-button events of one demo frame: a release on the
// bar button that the press hit prints that button's name (Close also asks
// to quit); a dragged face's place is stored.
void demo_clicks(UiState& ui, const std::vector<PrimaryClick>& clicks, const HitTest& hit, Console* console);

// The demo's sample bar state at this time since the loop began: each of the
// ten for four seconds, in turn.
unsigned demo_sample_at(Duration elapsed);

// Stores the face's place as the setting `place`: x, one space, y.
[[nodiscard]] Done save_window_place(const UiState& ui);

// The names printed for the five bar buttons.
std::string_view bar_button_name(std::uint8_t button);

}  // namespace sorvel

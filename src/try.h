#pragma once
// `try <word>`: Sorvel at work without any brain, through the same hands,
// checks, confirmations and turn rules as a real request, so a person can see
// whether this PC lets it see and control the screen.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "act/action.h"
#include "brain/request.h"
#include "channel.h"
#include "console.h"
#include "dispatch.h"
#include "hands/look.h"
#include "live/control.h"
#include "result.h"

namespace sorvel {

class AddonLink;

// Begins with a word the hands ask the person to Confirm.
inline constexpr std::string_view try_ask_text = "del is only a word here ";
inline constexpr std::string_view try_default_page = "https://example.com/";

namespace try_text {
inline constexpr std::string_view hands_off =
    "Hands off. Touch the mouse or keyboard to pause me. Esc twice stops.";
inline constexpr std::string_view hands_free = "Use your mouse and keyboard as you like. Esc twice stops.";
inline constexpr std::string_view close_hint = "Click the X on Sorvel to close.";
inline constexpr std::string_view not_in_front = "Notepad is not in front, so I did nothing.";
inline constexpr std::string_view only_instant = "Only instant commands work. No brain is asked.";
}  // namespace try_text

// How a scenario ended: done, a sentence, or none (the turn stopped being the
// working one).
struct ScenarioOutcome {
  enum class Kind : std::uint8_t { Done, Sentence, None };
  Kind kind = Kind::Done;
  std::string sentence;
  static ScenarioOutcome of(const HandsError& error) {
    if (error.turn_over()) return {Kind::None, {}};
    return {Kind::Sentence, *error.sentence};
  }
};

struct TryState {
  std::uint64_t turn = 0;
  TakenPicture picture;
  std::shared_ptr<ControlState> control;
};

ScreenPoint point_in_front_window(const TakenPicture& picture, float fx, float fy);
// The console's last words of a scenario; a turn ended from outside says
// the sentence the person was shown, else what its phase tells.
std::string scenario_end_words(const ScenarioOutcome& outcome, ControlState& control, std::uint64_t turn);

// Waits, with the person's input not pausing the turn, until no key is down
// and their last press is 0.3 s old (at most 2.5 s). False when the turn
// stopped being the working one meanwhile.
[[nodiscard]] bool settle_before_steps(ControlState& control, std::uint64_t turn);

// One Notepad step on the state's picture; the picture after it becomes the
// state's.
[[nodiscard]] HandsDone try_step(TryState& state, const Action& action);

// Thread bodies of the app run.
void try_in_notepad(std::string word, std::shared_ptr<ControlState> control, Console* console);
void try_background(std::shared_ptr<ControlState> control, std::shared_ptr<AddonLink> addon,
                    Console* console);
void try_voice_echo(Receiver<Request> requests, std::shared_ptr<ControlState> control, Console* console);

// The voice try's first line: it says that nothing is sent only when that is
// true.
std::string try_voice_opening(const Platform& platform);

// Reads the front window's things and prints them; fails only without a
// front window.
[[nodiscard]] Done try_screen_text(const Platform& platform, Console& console);

// A text in double quotes with backslash escapes, as the debug form writes it.
std::string debug_quoted(std::string_view text);

}  // namespace sorvel

#pragma once
// One action of a turn with everything around it: the gate, the way back to
// the person's window, the picture it is decided on, its captions, the
// record of what was done and the picture after it. Also the request
// handler's own first action and the look a brain turn starts with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "act/action.h"
#include "hands/captions.h"
#include "hands/look.h"
#include "hands/turn.h"

namespace sorvel {

struct ActionOutcome {
  std::optional<TakenPicture> picture;
  std::optional<std::string> window_before;  // the front window's id in the picture acted on
};

struct WindowExpectation {
  enum class Kind : std::uint8_t { None, Explorer, App };
  Kind kind = Kind::None;
  std::string app;
  bool operator==(const WindowExpectation&) const = default;
};

struct SettledPicture {
  TakenPicture picture;
  bool settled = false;
};

struct OpeningLook {
  PictureRecord record;
  std::string text;
  std::vector<UiElement> things;
};

WindowExpectation window_expectation(const Action& action);

[[nodiscard]] HandsResult<ActionOutcome> run_action_checked(Hands& hands, std::uint64_t turn, Action action,
                                                            bool use_given_picture, std::uint64_t picture,
                                                            std::string reason, bool after_look_off);
[[nodiscard]] HandsResult<ActionOutcome> run_step_with_captions(Hands& hands, std::uint64_t turn,
                                                                Action action, bool use_given_picture,
                                                                std::uint64_t picture, std::string reason,
                                                                const StepCounter& counter,
                                                                bool after_look_off);
// Whether the window the action should bring came to the front.
[[nodiscard]] HandsResult<bool> run_brain_action(Hands& hands, std::uint64_t turn, Action action);
[[nodiscard]] HandsResult<SettledPicture> wait_screen_settled(Hands& hands, std::uint64_t turn,
                                                              TakenPicture picture,
                                                              const std::optional<std::string>& window_before,
                                                              const WindowExpectation& expectation);
[[nodiscard]] HandsResult<OpeningLook> opening_look(Hands& hands, std::uint64_t turn);
std::string open_windows_for_turn(Hands& hands);

// What an action did that the conversation notes keep: a site opened, a
// text typed or pasted.
void note_page_or_text(Hands& hands, const Action& action, const std::optional<std::string>& app);

}  // namespace sorvel

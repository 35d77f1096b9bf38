#pragma once
// One act of the brain in Sorvel's own Chrome window: the same checks as on
// the screen, then at most one reading request (what is under the point or
// has the keyboard) and one acting request, which the add-on refuses when the
// element changed in between. Risky steps wait for the person's Confirm.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "act/action.h"
#include "hands/captions.h"
#include "hands/turn.h"
#include "system/keys.h"

namespace sorvel {

namespace act_page_text {
inline constexpr std::string_view no_bar = "My bar cannot be shown, so I do nothing in Background.";
inline constexpr std::string_view held_click = "In Background no key can be held for a click.";
inline constexpr std::string_view page_changed = "The page changed. Look again.";
inline constexpr std::string_view secret_field =
    "That is a password, code or card field. Only the person may fill it in: ask them to open Sorvel's "
    "Chrome window and do it.";
inline constexpr std::string_view no_field = "No field has the keyboard. Click the field first.";
inline constexpr std::string_view browser_key =
    "That shortcut belongs to the browser or the clipboard, which Background never uses. Use website, clicks "
    "and typing.";
inline constexpr std::string_view web_only =
    "Background works only on web pages in Sorvel's own Chrome window. For other apps or the screen, tell "
    "the "
    "person to choose \"Do it\".";
inline constexpr std::string_view unsure =
    "I cannot tell whether my last step worked, so I stopped. Please look at my Chrome window.";
}  // namespace act_page_text

struct PageKeyPress {
  enum class Kind : std::uint8_t { Key, Back, Forward, Reload };
  Kind kind = Kind::Key;
  std::string name;            // Key: the name the page knows it by
  std::uint8_t modifiers = 0;  // Key: Alt 1, Ctrl 2, Shift 8
  bool operator==(const PageKeyPress&) const = default;
};

// None for every chord that belongs to the browser, the clipboard or the
// system rather than to the page.
std::optional<PageKeyPress> page_key_name(const KeyChord& chord);

// Shows the step's captions and notes what was done.
[[nodiscard]] HandsDone background_act(Hands& hands, std::uint64_t turn, std::optional<std::uint64_t> picture,
                                       const Action& action, const std::string& reason,
                                       const StepCounter& counter);
[[nodiscard]] HandsDone run_background_act(Hands& hands, std::uint64_t turn,
                                           std::optional<std::uint64_t> picture, const Action& action,
                                           const std::string& reason);

// A reading request: the answered value, or why there is none (a silent
// add-on counts as a page that did not answer).
[[nodiscard]] HandsResult<nlohmann::json> ask_page(Hands& hands, std::uint64_t turn, std::string_view word,
                                                   nlohmann::json arguments);

// Whether the page is a mail or chat page, by the newest page picture of it.
bool page_is_messaging(Hands& hands, std::string_view address);

}  // namespace sorvel

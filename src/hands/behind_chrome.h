#pragma once
// Before any Background step: Chrome must run with Sorvel's add-on, and the
// add-on must have begun this turn's work in Sorvel's own Chrome window.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "hands/turn.h"
#include "png_decode.h"

namespace sorvel {

class AddonLink;

namespace chrome_text {
inline constexpr std::string_view waiting = "Waiting for Chrome";
inline constexpr std::string_view no_addon =
    "My Chrome add-on does not answer. Open Chrome, and check in Settings, Background, that the add-on is "
    "there.";
inline constexpr std::string_view not_seen = "The page could not be seen.";
inline constexpr std::string_view moved = "The page changed, so I did not do it.";
inline constexpr std::string_view need_ok = "I need your OK.";
inline constexpr std::string_view in_front =
    "My Chrome window is in front, so it is yours now. Click another window, then ask again.";
}  // namespace chrome_text

// Ready once "begin" has been answered for these hands; until then it starts
// Chrome when the add-on is away and waits up to 40 s for it. Ends the turn
// with the shown answer when Chrome never comes or its window is the
// person's; the error carries a sentence only when the way is not Background.
[[nodiscard]] HandsDone wait_for_chrome(Hands& hands, std::uint64_t turn);

// A lossless picture of the page with its address.
struct PageSnapshot {
  std::string address;
  RgbaPicture picture;
};
// The pixels of an "exact" answer; none when it holds no readable PNG.
std::optional<RgbaPicture> read_exact_picture(const nlohmann::json& value);
// No byte differs by more than 8.
bool same_page_picture(const RgbaPicture& a, const RgbaPicture& b);
[[nodiscard]] HandsResult<PageSnapshot> exact_page_picture(ControlState& control, AddonLink& link,
                                                           std::uint64_t turn);

// The person's Confirm of "{question} on {site}", given only when the page
// still looks as it did when asked (within 200 ms of settling).
[[nodiscard]] HandsDone confirm_on_page(Hands& hands, std::uint64_t turn, std::string_view question);

}  // namespace sorvel

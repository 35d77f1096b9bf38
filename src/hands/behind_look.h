#pragma once
// Background work happens only inside Sorvel's own Chrome window, through its
// add-on: every step is one request on the add-on line and its answer. This
// module asks, reads what the add-on saw of the page into a numbered page
// picture with its things, and judges the element under a point or with the
// keyboard focus before an act may use it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hands/look.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

class AddonLink;

// One request's outcome.
struct AddonAnswer {
  enum class Kind : std::uint8_t { Answered, SaidNo, NoAnswer, Ended };
  Kind kind = Kind::NoAnswer;
  // Answered: what came under "ok" (null without one).
  nlohmann::json value;
  // SaidNo: the sentence for the brain. Ended: none when the turn is over,
  // else why nothing was sent.
  std::optional<std::string> sentence;
};

// What one look at the page keeps until it becomes an answer.
struct PageSight {
  PictureRecord record;
  std::string address;
  ThingList things;
  std::string said;
  std::optional<std::string> jpeg;
};

namespace page_text {
inline constexpr std::string_view no_page =
    "No page is open in Sorvel's own Chrome window yet. Open one with website.";
inline constexpr std::string_view not_background = "Only Background works in Sorvel's own Chrome window.";
inline constexpr std::string_view no_answer = "The page did not answer. Look again.";
inline constexpr std::string_view in_frame =
    "That is inside a separate frame of the page, which I cannot read yet, so I will not use it.";
inline constexpr std::string_view file_chooser = "Choosing files is not possible in Background yet.";
inline constexpr std::string_view no_name =
    "The page gives no name for what is there, so I will not click it. Click something with a name, or go "
    "there with Tab.";
inline constexpr std::string_view other_program =
    "That link opens another program, which Background never does.";
}  // namespace page_text

// Sends one request for the working turn `work` and waits up to 30 s for its
// answer, polling every 5 ms on the platform clock. A turn that ends meanwhile
// ends the add-on's work, so the add-on lets the page go.
[[nodiscard]] AddonAnswer ask_addon(ControlState& control, AddonLink& link, std::uint64_t work,
                                    std::string_view word, nlohmann::json arguments);

// A text or true/false in an answer object; empty or false when it is
// missing, of another type, or the value is no object.
std::string answer_text(const nlohmann::json& object, const char* key);
bool answer_flag(const nlohmann::json& object, const char* key);

// The add-on's answer message as the outcome of a request.
AddonAnswer read_addon_answer(const nlohmann::json& message);

// None when no page is open. Without `longest` the add-on sends no picture,
// without `things` no things list.
[[nodiscard]] HandsResult<std::optional<PageSight>> see_chrome_page(Hands& hands, std::uint64_t turn,
                                                                    std::optional<std::uint32_t> longest,
                                                                    bool things);
// Reads a "see" value into a page picture numbered `number`; the numbering
// and keeping are the caller's.
PageSight read_page_sight(const nlohmann::json& value, std::uint64_t number);

ToolResult text_only_look_result(std::string_view lead, const std::optional<PageSight>& page);

UiElement read_page_thing(const nlohmann::json& thing);
std::vector<std::string> read_names_list(const nlohmann::json& found);

// Leave to act on the element, with the Confirm question it needs if any, or
// the sentence why not.
struct ElementLeave {
  std::optional<std::string> question;
};
[[nodiscard]] Result<ElementLeave> page_element_hint(const nlohmann::json& found, std::string_view asked,
                                                     bool risky);

// The site as the person knows it: the host part of the address.
std::string page_site(std::string_view address);

}  // namespace sorvel

#pragma once
// The few words beside the pointer when Sorvel shows a step instead of doing
// it: what the person should click or Tab to, and why.
#include <string>
#include <string_view>

namespace sorvel {

// "Click here to ..." (or "Tab to ..." when `tab`), from a step text such as
// Click "Send". A name that starts with a consequential verb reads as what
// the click does; any other name is the thing to press.
std::string step_hint(std::string_view text, bool tab);

// The first character in full lower case (it may become several), the rest
// as it was.
std::string lower_first_letter(std::string_view text);

// The name without a trailing shortcut note such as "(Ctrl+S)", without
// control and direction marks, its white space folded to single spaces.
std::string clean_hint_name(std::string_view text);

}  // namespace sorvel

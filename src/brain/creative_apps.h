#pragma once
// Drawing, design and video apps, where erasing and removing are everyday
// editing rather than a risk.
#include <string_view>

namespace sorvel {

// From the program name (without extension) and the window title; the web
// apps count through their browser tab's title.
bool is_creative_app(std::string_view program, std::string_view title);

}  // namespace sorvel

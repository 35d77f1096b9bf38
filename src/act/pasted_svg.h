#pragma once
// SVG that Sorvel pastes into another program: the design tool's layers and
// a brain's own paste. The program draws what it is given, and would fetch
// what it names (a picture, a style, a pattern from another file), and the
// brain that wrote the code may have been steered by text on the screen. So
// only drawing passes: a fixed set of elements and attributes, links only to
// names inside the same code, no declarations, scripts or styles.
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// Whether a paste would be taken for a picture: text that begins with markup
// and holds an svg element.
bool pastes_as_svg(std::string_view text);

// None when the code may be pasted; otherwise the one sentence that refuses
// it, naming the first thing that may not be there.
std::optional<std::string> pasted_svg_refusal(std::string_view code);

}  // namespace sorvel

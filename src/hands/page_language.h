#pragma once
// The small line language in which a brain describes a page for the design
// tool to draw by hand: one drawing part a line, positions and sizes in page
// pixels.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace sorvel {

namespace drawing {
struct Page {
  float left = 0, top = 0, width = 0, height = 0;
  std::string colour;  // six hexadecimal digits as written, without "#"
  bool operator==(const Page&) const = default;
};
struct Colours {
  std::vector<std::string> colours;
  bool operator==(const Colours&) const = default;
};
struct Box {
  float left = 0, top = 0, width = 0, height = 0;
  std::string colour;
  float round = 0;  // corner radius; an oval ignores it
  bool oval = false;
  bool operator==(const Box&) const = default;
};
struct Text {
  float left = 0, middle = 0, size = 0;
  std::string colour;
  bool bold = false;
  std::string words;
  bool operator==(const Text&) const = default;
};
struct Svg {
  float left = 0, top = 0;
  float width = 0, height = 0;  // from the code's own svg tag
  std::string code;
  bool operator==(const Svg&) const = default;
};
}  // namespace drawing

using DrawingPart = std::variant<drawing::Page, drawing::Colours, drawing::Box, drawing::Text, drawing::Svg>;

struct PageBox {
  float left = 0, top = 0, width = 0, height = 0;
};

// The readers work on the unread rest of one line and shorten it.

// The text up to the first white space; the rest then starts after all the
// white space that follows.
std::string_view next_drawing_word(std::string_view& rest);

// The next word as a number of at most 20000 either way, else "It needs a
// number for its {value}.".
Result<float> parse_drawing_number(std::string_view& rest, std::string_view value);

// Left, top, width and height, the size at least 0.1 each way.
Result<PageBox> parse_page_box(std::string_view& rest);

// The six hexadecimal digits of a colour word after any "#" signs.
Result<std::string> parse_hex_colour(std::string_view word);

// The number of the svg start tag's attribute (written name="value"), from
// 0.1 to 20000 and "px" allowed after it; none when there is no such value.
std::optional<float> svg_tag_number(std::string_view code, std::string_view name);

// One line of the language, given as the JSON value of its list entry.
Result<DrawingPart> parse_drawing(const nlohmann::json& line);

}  // namespace sorvel

#include "hands/page_language.h"

#include <fmt/format.h>

#include <cmath>

#include "act/pasted_svg.h"
#include "hands/number_words.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr float kLargest = 20000.0f;

std::string_view skip_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::optional<float> number_in_range(std::string_view word) {
  const auto value = read_number_word(word);
  if (!value) return std::nullopt;
  const float f = to_float(*value);
  if (!(std::fabs(f) <= kLargest)) return std::nullopt;
  return f;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string_view next_drawing_word(std::string_view& rest) {
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t at = pos;
    if (is_white_space(next_code_point(rest, pos))) {
      const std::string_view word = rest.substr(0, at);
      rest = skip_white_space(rest.substr(pos));
      return word;
    }
  }
  const std::string_view word = rest;
  rest = {};
  return word;
}

Result<float> parse_drawing_number(std::string_view& rest, std::string_view value) {
  const auto f = number_in_range(next_drawing_word(rest));
  if (!f) return std::unexpected(fmt::format("It needs a number for its {}.", value));
  return *f;
}

Result<PageBox> parse_page_box(std::string_view& rest) {
  PageBox box;
  for (auto [field, name] : {std::pair{&box.left, "left"}, std::pair{&box.top, "top"},
                             std::pair{&box.width, "width"}, std::pair{&box.height, "height"}}) {
    auto f = parse_drawing_number(rest, name);
    if (!f) return std::unexpected(f.error());
    *field = *f;
  }
  if (box.width < 0.1f || box.height < 0.1f)
    return std::unexpected("The width and height must be more than 0.");
  return box;
}

Result<std::string> parse_hex_colour(std::string_view word) {
  std::string_view digits = word;
  while (digits.starts_with('#')) digits.remove_prefix(1);
  bool ok = digits.size() == 6;
  for (char c : digits) ok = ok && is_hex_digit(c);
  if (!ok) return std::unexpected(fmt::format("\"{}\" is not a colour such as #1B1F2E.", word));
  return std::string(digits);
}

std::optional<float> svg_tag_number(std::string_view code, std::string_view name) {
  const std::size_t close = code.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view tag = code.substr(0, close);
  const std::string needle = fmt::format(" {}=\"", name);
  const std::size_t at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  const std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view value = tag.substr(start, end - start);
  while (value.ends_with("px")) value.remove_suffix(2);
  const auto number = read_number_word(value);
  if (!number) return std::nullopt;
  const float f = to_float(*number);
  if (!(f >= 0.1f && f <= kLargest)) return std::nullopt;
  return f;
}

namespace {

template <class T>
Result<DrawingPart> part(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return DrawingPart{std::move(*r)};
}

Result<drawing::Page> read_page(std::string_view rest) {
  auto box = parse_page_box(rest);
  if (!box) return std::unexpected(box.error());
  auto colour = parse_hex_colour(next_drawing_word(rest));
  if (!colour) return std::unexpected(colour.error());
  return drawing::Page{box->left, box->top, box->width, box->height, std::move(*colour)};
}

Result<drawing::Box> read_box(std::string_view rest, bool oval) {
  auto box = parse_page_box(rest);
  if (!box) return std::unexpected(box.error());
  auto colour = parse_hex_colour(next_drawing_word(rest));
  if (!colour) return std::unexpected(colour.error());
  float round = 0;
  if (const std::string_view word = next_drawing_word(rest); !word.empty()) {
    const auto r = number_in_range(word);
    if (!r || *r < 0) return std::unexpected("After the colour comes only how round the corners are.");
    round = *r;
  }
  return drawing::Box{box->left, box->top, box->width, box->height, std::move(*colour), round, oval};
}

Result<drawing::Text> read_text(std::string_view rest) {
  drawing::Text t;
  for (auto [field, name] :
       {std::pair{&t.left, "left"}, std::pair{&t.middle, "middle"}, std::pair{&t.size, "size"}}) {
    auto f = parse_drawing_number(rest, name);
    if (!f) return std::unexpected(f.error());
    *field = *f;
  }
  if (!(t.size >= 1.0f && t.size <= 1000.0f)) return std::unexpected("The text size must be 1 to 1000.");
  auto colour = parse_hex_colour(next_drawing_word(rest));
  if (!colour) return std::unexpected(colour.error());
  t.colour = std::move(*colour);
  if (rest.size() >= 5 && rest.starts_with("bold ")) {
    t.bold = true;
    rest = skip_white_space(rest.substr(5));
  }
  if (rest.empty()) return std::unexpected("Its words come last.");
  t.words = std::string(rest);
  return t;
}

Result<drawing::Svg> read_svg(std::string_view rest) {
  drawing::Svg s;
  for (auto [field, name] : {std::pair{&s.left, "left"}, std::pair{&s.top, "top"}}) {
    auto f = parse_drawing_number(rest, name);
    if (!f) return std::unexpected(f.error());
    *field = *f;
  }
  rest = skip_white_space(rest);
  if (!rest.starts_with("<svg"))
    return std::unexpected("After the left and top comes the code, from <svg on.");
  const auto width = svg_tag_number(rest, "width");
  if (!width) return std::unexpected("The svg tag needs a width in page pixels.");
  const auto height = svg_tag_number(rest, "height");
  if (!height) return std::unexpected("The svg tag needs a height in page pixels.");
  if (std::optional<std::string> refused = pasted_svg_refusal(rest))
    return std::unexpected(std::move(*refused));
  s.width = *width;
  s.height = *height;
  s.code = std::string(rest);
  return s;
}

Result<drawing::Colours> read_colours(std::string_view rest) {
  drawing::Colours c;
  while (!rest.empty()) {
    auto colour = parse_hex_colour(next_drawing_word(rest));
    if (!colour) return std::unexpected(colour.error());
    c.colours.push_back(std::move(*colour));
  }
  if (c.colours.empty() || c.colours.size() > 24) return std::unexpected("Give 1 to 24 colours.");
  return c;
}

}  // namespace

Result<DrawingPart> parse_drawing(const nlohmann::json& line) {
  if (!line.is_string()) return std::unexpected("it is not a short line.");
  const std::string& text = line.get_ref<const std::string&>();
  if (!is_valid_utf8(text)) return std::unexpected("it is not a short line.");
  std::string_view rest = trim(text);
  const std::string kind = to_lower(next_drawing_word(rest));
  if (kind == "page") return part(read_page(rest));
  if (kind == "colours" || kind == "colors") return part(read_colours(rest));
  if (kind == "box") return part(read_box(rest, false));
  if (kind == "oval") return part(read_box(rest, true));
  if (kind == "text") return part(read_text(rest));
  if (kind == "svg") return part(read_svg(rest));
  return std::unexpected(
      fmt::format("A part begins with page, colours, box, oval, text or svg, not \"{}\".", kind));
}

}  // namespace sorvel

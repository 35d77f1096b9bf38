#include "act/pasted_svg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view only =
    "The svg may hold only rect, circle, ellipse, line, polyline, polygon, path, g, text, tspan, defs, "
    "linearGradient, radialGradient, stop and clipPath, with links only to #names inside it, so not ";

constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";
constexpr std::string_view xlink_namespace = "http://www.w3.org/1999/xlink";

constexpr std::array<std::string_view, 15> drawing_elements = {
    "rect", "circle", "ellipse", "line", "polyline",       "polygon",        "path",    "g",
    "text", "tspan",  "defs",    "stop", "linearGradient", "radialGradient", "clipPath"};

// What a style may set too.
constexpr std::array<std::string_view, 38> presentation = {"fill",
                                                           "fill-opacity",
                                                           "fill-rule",
                                                           "stroke",
                                                           "stroke-width",
                                                           "stroke-opacity",
                                                           "stroke-linecap",
                                                           "stroke-linejoin",
                                                           "stroke-miterlimit",
                                                           "stroke-dasharray",
                                                           "stroke-dashoffset",
                                                           "opacity",
                                                           "color",
                                                           "stop-color",
                                                           "stop-opacity",
                                                           "display",
                                                           "visibility",
                                                           "clip-path",
                                                           "clip-rule",
                                                           "vector-effect",
                                                           "shape-rendering",
                                                           "text-rendering",
                                                           "font-family",
                                                           "font-size",
                                                           "font-weight",
                                                           "font-style",
                                                           "font-variant",
                                                           "font-stretch",
                                                           "text-anchor",
                                                           "dominant-baseline",
                                                           "alignment-baseline",
                                                           "baseline-shift",
                                                           "letter-spacing",
                                                           "word-spacing",
                                                           "text-decoration",
                                                           "paint-order",
                                                           "white-space",
                                                           "transform"};

constexpr std::array<std::string_view, 39> geometry = {"id",
                                                       "x",
                                                       "y",
                                                       "width",
                                                       "height",
                                                       "rx",
                                                       "ry",
                                                       "cx",
                                                       "cy",
                                                       "r",
                                                       "fx",
                                                       "fy",
                                                       "fr",
                                                       "x1",
                                                       "y1",
                                                       "x2",
                                                       "y2",
                                                       "points",
                                                       "d",
                                                       "pathLength",
                                                       "viewBox",
                                                       "preserveAspectRatio",
                                                       "version",
                                                       "gradientUnits",
                                                       "gradientTransform",
                                                       "spreadMethod",
                                                       "offset",
                                                       "href",
                                                       "xlink:href",
                                                       "clipPathUnits",
                                                       "xmlns",
                                                       "xmlns:xlink",
                                                       "xml:space",
                                                       "dx",
                                                       "dy",
                                                       "rotate",
                                                       "textLength",
                                                       "lengthAdjust",
                                                       "style"};

// The functions a value may call besides url(#name): transforms and colours.
constexpr std::array<std::string_view, 10> value_functions = {
    "matrix", "translate", "scale", "rotate", "skewx", "skewy", "rgb", "rgba", "hsl", "hsla"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

std::string refuse(std::string_view what) {
  return std::string(only) + std::string(what) + ".";
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool all_space(std::string_view text) {
  return std::ranges::all_of(text, is_space);
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.';
}

std::string_view read_name(std::string_view code, std::size_t& at) {
  const std::size_t begin = at;
  while (at < code.size() && is_name_char(code[at])) ++at;
  return code.substr(begin, at - begin);
}

// "#name": a link into the same code, never out of it.
bool is_inner_link(std::string_view target) {
  if (target.size() < 2 || target[0] != '#') return false;
  return std::ranges::all_of(target.substr(1),
                             [](char c) { return is_name_char(c) || static_cast<unsigned char>(c) >= 0x80; });
}

std::string link_refusal(std::string_view target) {
  return refuse("a link to " + first_chars(target, 40));
}

struct Decoded {
  std::string text;
  std::optional<std::string> refusal;
};

// The five named entities and character numbers; there is no other kind
// without a document type, which is refused itself.
Decoded decode_entities(std::string_view raw) {
  Decoded out;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '&') {
      out.text.push_back(raw[at]);
      continue;
    }
    const std::size_t end = raw.find(';', at);
    if (end == std::string_view::npos) return {{}, refuse("broken markup")};
    const std::string_view name = raw.substr(at + 1, end - at - 1);
    at = end;
    if (name == "lt") {
      out.text += '<';
    } else if (name == "gt") {
      out.text += '>';
    } else if (name == "amp") {
      out.text += '&';
    } else if (name == "quot") {
      out.text += '"';
    } else if (name == "apos") {
      out.text += '\'';
    } else if (name.starts_with('#')) {
      const bool hex = name.size() > 1 && name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool sound = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        sound = sound && digit >= 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(std::max(digit, 0));
      }
      if (!sound || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {{}, refuse("broken markup")};
      append_utf8(out.text, static_cast<char32_t>(value));
    } else {
      return {{}, refuse("the entity &" + first_chars(name, 20) + ";")};
    }
  }
  return out;
}

// Every function the value calls must draw: url() only to an inner name.
std::optional<std::string> check_functions(std::string_view value) {
  const std::string lower = to_lower_ascii(value);
  for (std::size_t open = lower.find('('); open != std::string::npos; open = lower.find('(', open + 1)) {
    std::size_t name_end = open;
    while (name_end > 0 && is_space(lower[name_end - 1])) --name_end;
    std::size_t name_begin = name_end;
    while (name_begin > 0 && (is_ascii_letter(lower[name_begin - 1]) || lower[name_begin - 1] == '-'))
      --name_begin;
    const std::string_view name = std::string_view(lower).substr(name_begin, name_end - name_begin);
    if (name == "url") {
      const std::size_t close = value.find(')', open);
      std::string_view target = trim_space(value.substr(
          open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
      if (target.size() >= 2 && (target[0] == '\'' || target[0] == '"') && target.back() == target[0])
        target = target.substr(1, target.size() - 2);
      if (close == std::string_view::npos || !is_inner_link(target)) return link_refusal(target);
      continue;
    }
    if (!listed(value_functions, name))
      return refuse(name.empty() ? std::string("a bracket") : std::string(name) + "()");
  }
  return std::nullopt;
}

std::optional<std::string> check_style(std::string_view style) {
  std::size_t begin = 0;
  while (begin <= style.size()) {
    std::size_t end = style.find(';', begin);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = trim_space(style.substr(begin, end - begin));
    begin = end + 1;
    if (declaration.empty()) continue;
    const std::size_t colon = declaration.find(':');
    const std::string property = to_lower_ascii(
        trim_space(declaration.substr(0, colon == std::string_view::npos ? declaration.size() : colon)));
    if (colon == std::string_view::npos || !listed(presentation, property))
      return refuse("the style " + first_chars(property, 30));
    if (auto refused = check_functions(declaration.substr(colon + 1))) return refused;
  }
  return std::nullopt;
}

std::optional<std::string> check_value(std::string_view name, std::string_view value) {
  // CSS reads a backslash as an escape, which could spell any name.
  if (value.find('\\') != std::string_view::npos) return refuse("a backslash");
  if (name == "href" || name == "xlink:href") {
    const std::string_view target = trim_space(value);
    if (!is_inner_link(target)) return link_refusal(target);
    return std::nullopt;
  }
  if (name == "xmlns" || name == "xmlns:xlink") {
    if (value != (name == "xmlns" ? svg_namespace : xlink_namespace))
      return refuse("the namespace " + first_chars(value, 40));
    return std::nullopt;
  }
  if (name == "style") return check_style(value);
  return check_functions(value);
}

}  // namespace

bool pastes_as_svg(std::string_view text) {
  const std::string_view trimmed = trim_space(text);
  return trimmed.starts_with('<') && to_lower_ascii(trimmed).find("<svg") != std::string::npos;
}

std::optional<std::string> pasted_svg_refusal(std::string_view code) {
  const std::string broken = refuse("broken markup");
  std::vector<std::string_view> open;
  bool root_seen = false;
  bool root_closed = false;
  std::size_t at = 0;
  while (at < code.size()) {
    if (code[at] != '<') {
      std::size_t next = code.find('<', at);
      if (next == std::string_view::npos) next = code.size();
      const std::string_view text = code.substr(at, next - at);
      at = next;
      if (open.empty()) {
        if (!all_space(text)) return root_closed ? refuse("markup after the svg") : broken;
        continue;
      }
      if (Decoded d = decode_entities(text); d.refusal) return d.refusal;
      continue;
    }
    if (root_closed) return refuse("markup after the svg");
    if (at + 1 >= code.size()) return broken;
    if (code[at + 1] == '!') return refuse("a declaration (<!...>)");
    if (code[at + 1] == '?') return refuse("a processing instruction (<?...?>)");
    if (code[at + 1] == '/') {
      at += 2;
      const std::string_view name = read_name(code, at);
      while (at < code.size() && is_space(code[at])) ++at;
      if (at >= code.size() || code[at] != '>' || open.empty() || open.back() != name) return broken;
      ++at;
      open.pop_back();
      root_closed = open.empty();
      continue;
    }
    ++at;
    const std::string_view name = read_name(code, at);
    if (name.empty()) return broken;
    if (root_seen ? !listed(drawing_elements, name) : name != "svg")
      return refuse("<" + first_chars(name, 30) + ">");
    root_seen = true;
    std::set<std::string_view> attributes;
    for (;;) {
      const std::size_t before = at;
      while (at < code.size() && is_space(code[at])) ++at;
      if (at >= code.size()) return broken;
      if (code[at] == '>') {
        ++at;
        open.push_back(name);
        break;
      }
      if (code[at] == '/') {
        if (at + 1 >= code.size() || code[at + 1] != '>') return broken;
        at += 2;
        root_closed = open.empty();
        break;
      }
      if (at == before) return broken;
      const std::string_view attribute = read_name(code, at);
      if (attribute.empty()) return broken;
      while (at < code.size() && is_space(code[at])) ++at;
      if (at >= code.size() || code[at] != '=') return broken;
      ++at;
      while (at < code.size() && is_space(code[at])) ++at;
      if (at >= code.size() || (code[at] != '"' && code[at] != '\'')) return broken;
      const std::size_t end = code.find(code[at], at + 1);
      if (end == std::string_view::npos) return broken;
      const std::string_view raw = code.substr(at + 1, end - at - 1);
      at = end + 1;
      if (raw.find('<') != std::string_view::npos || !attributes.insert(attribute).second) return broken;
      if (!listed(geometry, attribute) && !listed(presentation, attribute))
        return refuse("the attribute " + first_chars(attribute, 30));
      Decoded value = decode_entities(raw);
      if (value.refusal) return value.refusal;
      if (auto refused = check_value(attribute, value.text)) return refused;
    }
  }
  if (!root_closed) return broken;
  return std::nullopt;
}

}  // namespace sorvel

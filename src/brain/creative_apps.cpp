#include "brain/creative_apps.h"

#include <algorithm>
#include <array>
#include <string>

#include "unicode.h"

namespace sorvel {

bool is_creative_app(std::string_view program, std::string_view title) {
  static constexpr std::array<std::string_view, 19> kPrograms = {
      "figma",     "krita",     "canva",       "capcut",      "afterfx",           "animate",  "blender",
      "resolve",   "shotcut",   "mspaint",     "indesign",    "inkscape",          "coreldrw", "kdenlive",
      "photoshop", "clipchamp", "illustrator", "paintdotnet", "adobe premiere pro"};
  const std::string name = to_lower(program);
  if (std::ranges::find(kPrograms, name) != kPrograms.end()) return true;
  if (char_count(name) >= 4 && name.starts_with("gimp")) return true;
  const std::string heading = to_lower(trim(title));
  for (std::string_view app : {"figma", "canva", "photopea"}) {
    for (std::string_view dash : {"- ", "\u2013 "}) {
      if (heading.ends_with(std::string(dash) + std::string(app))) return true;
    }
  }
  return false;
}

}  // namespace sorvel

#include "act/open_target.h"

#include "unicode.h"

namespace sorvel {
namespace {

constexpr const char* kNotOpenable = "That is not a name or address I can open.";
constexpr const char* kNotAnApp = "Name an app, not a path or an option.";
constexpr const char* kNotWeb = "Only http and https websites can be opened.";
constexpr const char* kNotRealSite = "That is not a real website address.";

bool has_control_char(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c) { found |= c < 0x20 || (c >= 0x7F && c <= 0x9F); });
  return found;
}

std::optional<std::string> check_website(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = lowered;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return kNotWeb;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return kNotRealSite;
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (host != "localhost") {
    if (host.find('.') == std::string_view::npos) return kNotRealSite;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = host.find('.', start);
      const std::string_view part =
          host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
      if (part.empty()) return kNotRealSite;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  bool spaced = false;
  for_each_code_point(text, [&](char32_t c) { spaced |= is_white_space(c) || c == U'\\'; });
  if (spaced) return kNotRealSite;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_open_target(const OpenTarget& target) {
  const std::string_view text = target.text;
  if (has_control_char(text)) return kNotOpenable;
  if (text.empty() || trim(text).size() != text.size()) return kNotOpenable;
  if (target.kind == OpenTarget::Kind::Website) return check_website(text);
  if (text.starts_with('-') || text.find_first_of("\"/:\\") != std::string_view::npos) return kNotAnApp;
  return std::nullopt;
}

std::vector<std::pair<std::string, OpenTarget>> start_app_names(std::string_view list_text) {
  std::vector<std::pair<std::string, OpenTarget>> entries;
  std::size_t start = 0;
  while (start < list_text.size()) {
    std::size_t end = list_text.find('\n', start);
    if (end == std::string_view::npos) end = list_text.size();
    const std::string_view line = trim(list_text.substr(start, end - start));
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string name(trim(line.substr(0, tab)));
    const std::string_view id = line.substr(tab + 1);
    OpenTarget target;
    if (id.find_first_of("/\\") != std::string_view::npos) {
      target = {OpenTarget::Kind::App, name};
    } else {
      target = {OpenTarget::Kind::Entry, std::string(id)};
    }
    if (check_open_target(target)) continue;
    entries.emplace_back(to_lower(name), std::move(target));
  }
  return entries;
}

}  // namespace sorvel

#include "brain/phrases.h"

#include "routines.h"
#include "unicode.h"

namespace sorvel {

namespace {

std::string_view trim_commas_colons(std::string_view rest) {
  rest = trim(rest);
  while (!rest.empty() && (rest.front() == ',' || rest.front() == ':')) rest.remove_prefix(1);
  return trim(rest);
}

}  // namespace

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equals_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

std::string command_form(std::string_view text) {
  std::string out;
  bool space = false;
  for_each_code_point(to_lower(text), [&](char32_t c) {
    if (is_white_space(c)) {
      space = !out.empty();
    } else if (is_letter_or_digit(c)) {
      if (space) out.push_back(' ');
      space = false;
      append_utf8(out, c);
    }
  });
  return out;
}

std::optional<std::string> strip_first_prefix(std::span<const std::string_view> prefixes,
                                              std::string_view lowered, std::string_view text) {
  for (std::string_view prefix : prefixes) {
    if (!lowered.starts_with(prefix)) continue;
    // Walk the original text until its lower case covers the prefix, so a
    // character whose lower case is longer cuts at its own end.
    std::string folded;
    std::size_t pos = 0;
    while (pos < text.size() && folded.size() < prefix.size())
      append_lower(folded, next_code_point(text, pos));
    if (folded != prefix) continue;
    return std::string(trim(text.substr(pos)));
  }
  return std::nullopt;
}

std::optional<OnOff> match_setting_words(std::string_view text, std::span<const std::string_view> names) {
  static constexpr std::string_view on_verbs[] = {"on", "enable", "start", "activate"};
  static constexpr std::string_view off_verbs[] = {"off", "disable", "stop", "deactivate"};
  auto said = [&](std::string_view a, std::string_view b, std::string_view c = {}) {
    const std::size_t size = a.size() + 1 + b.size() + (c.empty() ? 0 : c.size() + 1);
    if (text.size() != size || !text.starts_with(a) || text[a.size()] != ' ') return false;
    std::string_view rest = text.substr(a.size() + 1);
    if (c.empty()) return rest == b;
    return rest.starts_with(b) && rest.size() > b.size() && rest[b.size()] == ' ' &&
           rest.substr(b.size() + 1) == c;
  };
  for (std::string_view name : names) {
    for (const std::string& n : {std::string(name), "the " + std::string(name)}) {
      for (const auto& [verbs, meaning] :
           {std::pair{std::span(on_verbs), OnOff::On}, std::pair{std::span(off_verbs), OnOff::Off}}) {
        for (std::string_view v : verbs) {
          if (said(n, v) || said("turn", v, n) || said("turn", n, v) || said("switch", v, n) ||
              said("switch", n, v) || said(v, n))
            return meaning;
        }
        if (meaning == OnOff::On && (said("use", n) || said("switch to", n))) return OnOff::On;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> strip_setting_prefix(std::string_view text,
                                                     std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (text.size() <= word.size() || !text.starts_with(word) || text[word.size()] != ' ') continue;
    std::string_view rest = text.substr(word.size() + 1);
    if (rest.size() >= 4 && rest.starts_with("the ")) rest.remove_prefix(4);
    return rest;
  }
  return std::nullopt;
}

std::optional<std::string> job_request_task(std::string_view request) {
  const std::string_view text = trim(request);
  static constexpr std::string_view beginnings[] = {"as a job:",       "as a job,",   "as a job ",
                                                    "as a long job:",  "long job:",   "job:",
                                                    "start a job to ", "start a job:"};
  for (std::string_view b : beginnings) {
    if (!starts_with_ascii_nocase(text, b)) continue;
    std::string_view rest = trim_commas_colons(text.substr(b.size()));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  std::string_view bare = text;
  while (!bare.empty() && (bare.back() == '!' || bare.back() == '.')) bare.remove_suffix(1);
  static constexpr std::string_view endings[] = {" as a job", " as a long job", " as a background job"};
  for (std::string_view e : endings) {
    if (!ends_with_ascii_nocase(bare, e)) continue;
    std::string_view rest = trim_commas_colons(bare.substr(0, bare.size() - e.size()));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

std::optional<SessionCommand> session_command(std::string_view request) {
  std::string text = command_form(request);
  if (text.size() > 6 && text.starts_with("sorvel ")) text.erase(0, 7);
  if (text == "forget everything") return SessionCommand::ForgetEverything;
  static constexpr std::string_view phrases[] = {"forget",
                                                 "new chat",
                                                 "forget it",
                                                 "start over",
                                                 "forget that",
                                                 "new session",
                                                 "clear session",
                                                 "clear the chat",
                                                 "forget all that",
                                                 "start a new chat",
                                                 "clear the session",
                                                 "forget what we did",
                                                 "forget the session",
                                                 "forget what you did",
                                                 "start a new session"};
  for (std::string_view p : phrases)
    if (text == p) return SessionCommand::NewSession;
  return std::nullopt;
}

bool is_saved_steps_command(std::string_view request) {
  const std::string text = normalise_request(request);
  static constexpr std::string_view phrases[] = {
      "forget routines",        "delete routines",       "forget saved steps",     "delete saved steps",
      "forget the routines",    "delete the routines",   "forget the saved steps", "forget all saved steps",
      "delete the saved steps", "delete all saved steps"};
  for (std::string_view p : phrases)
    if (text == p) return true;
  return false;
}

}  // namespace sorvel

#include "brain/way.h"

#include "app_run/records.h"
#include "brain/phrases.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

void parse_way(Way& way, std::atomic<bool>& answer_only, std::string_view word) {
  answer_only = word == "answer";
  way.show = word == "show";
  way.guide = word == "guide";
  way.background = word == "background";
}

bool acting_possible(const RequestContext& context) {
  return context.control->skip_permission_check() || context.platform->capabilities().may_act();
}

ShowOrGuide show_or_guide(const RequestContext& context) {
  if (!acting_possible(context) || context.answer_only->load()) return ShowOrGuide::Neither;
  if (context.way->show_now.load()) return ShowOrGuide::ShowOnly;
  if (context.way->guide_now.load()) return ShowOrGuide::Guide;
  return ShowOrGuide::Neither;
}

bool may_act_directly(const RequestContext& context) {
  const Way& w = *context.way;
  return acting_possible(context) && !context.answer_only->load() && !w.show_now.load() &&
         !w.guide_now.load() && !w.background_now.load();
}

bool background_in_force(const RequestContext& context) {
  return context.way->background_now.load() && acting_possible(context) && !context.answer_only->load();
}

void set_page_command_way(Way& way) {
  const bool show = way.show.load();
  way.show_now = show;
  way.guide_now = !show && way.guide.load();
  way.background_now = false;
}

void set_request_way(Way& way) {
  if (way.show_once.exchange(false)) {
    way.show_now = true;
    way.guide_now = false;
    way.background_now = false;
    return;
  }
  set_page_command_way(way);
}

std::string_view way_word(const std::atomic<bool>& answer_only, const Way& way) {
  if (answer_only.load()) return "answer";
  if (way.show.load()) return "show";
  if (way.guide.load()) return "guide";
  if (way.background.load()) return "background";
  return "do";
}

std::string way_word(const RequestContext& context) {
  return std::string(way_word(*context.answer_only, *context.way));
}

std::string_view shorten_request(std::string_view request) {
  std::string_view text = trim(request);
  std::size_t cut = 0;
  if (starts_with_ascii_nocase(text, "hey sorvel"))
    cut = 10;
  else if (starts_with_ascii_nocase(text, "sorvel"))
    cut = 6;
  if (cut == 0) return text;
  text.remove_prefix(cut);
  while (!text.empty() && (text.front() == ',' || text.front() == ' ')) text.remove_prefix(1);
  return text;
}

std::optional<std::string> background_text(std::string_view shortened) {
  std::size_t cut = 0;
  if (starts_with_ascii_nocase(shortened, "in the background"))
    cut = 17;
  else if (starts_with_ascii_nocase(shortened, "in background"))
    cut = 13;
  if (cut == 0 || shortened.size() == cut) return std::nullopt;
  std::string_view rest = shortened.substr(cut);
  if (rest.front() != ' ' && rest.front() != ',' && rest.front() != ':') return std::nullopt;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',' || rest.front() == ':'))
    rest.remove_prefix(1);
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_background_follow_up(std::string_view request) {
  std::string text = join_words(split_words(request));
  if (text.starts_with("sorvel ")) text.erase(0, 7);
  if (text.ends_with(" please")) text.resize(text.size() - 7);
  static constexpr std::string_view follow_ups[] = {"go on",     "resume",     "carry on",   "continue",
                                                    "go ahead",  "ok go on",   "try again",  "ask again",
                                                    "yes go on", "keep going", "okay go on", "ask me again"};
  for (std::string_view f : follow_ups)
    if (text == f) return true;
  return false;
}

void set_background_now(Way& way, std::string_view word, bool has_background_text, bool follow_up) {
  if (way.show_now.load())
    way.background_now = false;
  else if (word == "do")
    way.background_now = has_background_text || follow_up;
  else
    way.background_now = word == "background";
}

std::string file_gate_sentence(const RequestContext& context) {
  if (context.answer_only->load())
    return "Answer only is on, so I did not do that. Choose \"Do it\" to let me.";
  if (context.way->show_now.load())
    return "Show only is on, so I did not do that. Choose \"Do it\" to let me.";
  if (context.way->guide_now.load())
    return "Guide is on, so I did not do that. Choose a brain to be guided, or \"Do it\" to let me.";
  if (background_in_force(context))
    return "Background is on, so I only work on web pages in my own Chrome window. Choose \"Do it\" to let "
           "me "
           "use the computer.";
  return "I understood, but I am not allowed to use this computer yet.";
}

}  // namespace sorvel

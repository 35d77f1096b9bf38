#pragma once
// Plans written as one line of text, so that tables of requests can say the
// exact plan they expect and a failure shows it whole.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <string>

#include "instant/plan.h"

namespace sorvel::testing {

inline std::string place_word(KnownPlace place) {
  constexpr const char* words[] = {"desktop", "documents", "downloads", "pictures", "music", "videos"};
  return words[static_cast<int>(place)];
}

inline std::string file_text(const FileRequest& r) {
  using Kind = FileRequest::Kind;
  switch (r.kind) {
    case Kind::Zip:
      return "zip";
    case Kind::Unzip:
      return "unzip";
    case Kind::Rename:
      return "rename|" + r.text;
    case Kind::MoveTo:
      return "move|" + place_word(r.place);
    case Kind::CopyTo:
      return "copy|" + place_word(r.place);
    case Kind::Recycle:
      return "recycle";
    case Kind::OpenFiles:
      return "open";
    case Kind::ShowInFolder:
      return "show";
    case Kind::Compress:
      return "compress";
    case Kind::Convert:
      return "convert|" + r.text;
    case Kind::MakePdf:
      return "pdf";
    case Kind::Undo:
      return "undo";
    case Kind::OpenPlace:
      return "place|" + place_word(r.place);
  }
  return "?";
}

inline std::string timer_text(const TimerCommand& command) {
  if (const auto* after = std::get_if<timer_command::After>(&command))
    return fmt::format("after|{}|{}", after->seconds, after->text);
  if (const auto* at = std::get_if<timer_command::At>(&command)) {
    constexpr const char* halves[] = {"am", "pm", "-"};
    return fmt::format("at|{}:{:02}|{}|{}|{}", at->hour, at->minute, halves[static_cast<int>(at->half)],
                       at->tomorrow ? "tomorrow" : "today", at->text);
  }
  if (std::holds_alternative<timer_command::CancelAll>(command)) return "cancel";
  return "left";
}

inline std::string plan_text(const std::optional<InstantPlan>& plan) {
  using namespace instant_plan;
  if (!plan) return "none";
  constexpr const char* actions[] = {"show", "minimize", "maximize", "close"};
  constexpr const char* targets[] = {"site", "app", "entry"};
  return std::visit(
      Overload{
          [](const Scroll& p) { return fmt::format("scroll|{}", p.steps); },
          [](const Keys& p) { return "keys|" + p.keys; },
          [](const Type& p) { return "type|" + p.text; },
          [&](const Window& p) {
            return fmt::format("window|{}|{}|{}{}", actions[static_cast<int>(p.action)], p.id, p.label,
                               p.already_in_front ? "|in front" : "");
          },
          [](const Say& p) { return "say|" + p.text; },
          [](const Files& p) { return "files|" + file_text(p.request); },
          [](const CloseApp& p) { return fmt::format("quit|{}|{}", fmt::join(p.ids, ","), p.label); },
          [&](const Open& p) {
            return fmt::format("open|{}|{}|{}", p.label, targets[static_cast<int>(p.target.kind)],
                               p.target.text);
          },
          [](const Timer& p) { return "timer|" + timer_text(p.command); },
      },
      *plan);
}

}  // namespace sorvel::testing

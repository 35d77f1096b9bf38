#pragma once
// What travels the request channel: a text the person typed, said or gave to
// `do`, or one of the window page's own commands. Only the page's code makes
// page commands, so no text can start an undo or a recycle by its bytes.
#include <string>
#include <utility>

namespace sorvel {

struct Request {
  enum class Kind { Text, RecycleForJob, UndoFromHistory };
  Kind kind = Kind::Text;
  std::string text;  // empty for page commands
  // This request alone runs as show only. Carried with the request, so that
  // a request typed just after it cannot take the mark when the worker
  // drops the older one unrun.
  bool show_only = false;

  static Request typed(std::string text) { return Request{Kind::Text, std::move(text), false}; }
  static Request shown(std::string text) { return Request{Kind::Text, std::move(text), true}; }
  static Request recycle_for_job() { return Request{Kind::RecycleForJob, {}, false}; }
  static Request undo_from_history() { return Request{Kind::UndoFromHistory, {}, false}; }
  bool is_page_command() const { return kind != Kind::Text; }
  bool operator==(const Request&) const = default;
};

}  // namespace sorvel

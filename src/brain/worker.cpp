#include "brain/worker.h"

#include <algorithm>
#include <iterator>

#include "app_run/records.h"
#include "brain/back_ends.h"
#include "brain/handler.h"
#include "brain/mod.h"
#include "brain/prompt.h"
#include "brain/way.h"
#include "settings.h"

namespace sorvel {

std::vector<Request> requests_to_run(std::vector<Request> waiting) {
  std::vector<Request> out;
  bool newer_text = false;
  // From the newest back: only the newest text survives.
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
    if (!it->is_page_command()) {
      if (newer_text) continue;
      newer_text = true;
    }
    out.push_back(std::move(*it));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::vector<Request>> next_requests(Receiver<Request>& requests, std::vector<Request> waiting) {
  if (waiting.empty()) {
    std::optional<Request> first = requests.recv();
    if (!first) return std::nullopt;
    waiting.push_back(std::move(*first));
  }
  Request more;
  while (requests.try_recv(more) == TryRecv::Item) waiting.push_back(std::move(more));
  return requests_to_run(std::move(waiting));
}

void run_requests(Receiver<Request>& requests, const std::function<void(const Request&)>& handle) {
  std::vector<Request> waiting;
  // What waits is weighed again before each request runs, so a text that came
  // while a page command ran replaces an older text still waiting.
  while (std::optional<std::vector<Request>> next = next_requests(requests, std::move(waiting))) {
    const Request request = std::move(next->front());
    waiting.assign(std::make_move_iterator(next->begin() + 1), std::make_move_iterator(next->end()));
    handle(request);
  }
}

bool warm_start_wanted(bool brain_allowed, const std::optional<BrainChoice>& choice, bool private_mode) {
  if (!brain_allowed || !choice || private_mode) return false;
  return choice->kind == BrainChoice::Kind::ClaudeCode || choice->kind == BrainChoice::Kind::Codex;
}

void warm_start(RequestContext& context, BrainSessions& sessions) {
  const std::optional<BrainChoice> choice = read_brain_choice(*context.platform);
  const bool private_mode = read_bool_setting(*context.platform, "private").value_or(false);
  if (!warm_start_wanted(context.brain_allowed, choice, private_mode)) return;
  // The per-request flags are all clear before the first request, so this is
  // the chosen way as it stands.
  const bool may_act = may_act_directly(context);
  const std::string prompt = build_system_prompt(may_act);
  fill_child_slots(context, sessions);
  Done started = choice->kind == BrainChoice::Kind::Codex
                     ? sessions.back_ends->start_codex(sessions.codex, prompt, may_act)
                     : sessions.back_ends->start_claude_session(sessions.claude_code, prompt, may_act);
  (void)started;  // the first request starts it again and reports the problem
  sessions.brain = *choice;
}

void brain_worker(Receiver<Request> requests, std::shared_ptr<RequestContext> context) {
  BrainSessions sessions;
  warm_start(*context, sessions);
  run_requests(requests, [&](const Request& request) { handle_request(*context, sessions, request); });
}

}  // namespace sorvel

#include "later/brain.h"

#include "app_run/records.h"

namespace sorvel {

namespace {

constexpr std::string_view not_built = "Brains are not built yet, so I cannot answer that.";

void answer(RequestContext& context, const std::string& request) {
  // Page commands begin with U+0001 and are no words of the person's.
  if (request.rfind("\x01", 0) != 0) context.said_log->push_said_line(SaidLineKind::You, request);
  context.said_log->push_said_line(SaidLineKind::Sorvel, not_built);
  context.door->live.say_and_show(not_built);
}

}  // namespace

void brain_worker(Receiver<std::string> requests, std::shared_ptr<RequestContext> context) {
  while (auto request = requests.recv()) {
    std::string newest = std::move(*request);
    std::string later;
    while (requests.try_recv(later) == TryRecv::Item) newest = std::move(later);
    answer(*context, newest);
  }
}

}  // namespace sorvel

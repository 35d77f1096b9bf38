#pragma once
// The request handler's side of the requests that the computer's own hands
// answer without a brain: an instant command under the way gate, and a
// direct click on one named thing of the front window.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hands/turn.h"
#include "instant/bengali.h"
#include "instant/files_undo.h"
#include "instant/plan.h"
#include "instant/runner.h"

namespace sorvel {

struct RequestContext;
struct BrainSessions;

// Runs a plan in a turn: its reply, its failure sentence, or turn over when
// the work was cut off.
using InstantRunner = std::function<HandsResult<std::string>(std::uint64_t turn, const InstantPlan& plan)>;

// The instant commands' own runner over the context's InstantState.
InstantRunner instant_runner(RequestContext& context);

// Runs the plan (or refuses it by the way), answers and records the request.
void run_instant_command(RequestContext& context, const InstantRunner& runner, const InstantPlan& plan,
                         const std::string& request);

// A reply in Bengali, for a request written in Bengali; none for a reply
// that has no Bengali form.
std::optional<std::string> bengali_reply(std::string_view reply);

// A direct action: the request in instant words and the words that follow
// its leading verb.
struct DirectAction {
  std::string text;
  std::vector<std::string> words;
};

// True when the request was handled (clicked, stopped or taken over); false
// when it goes on to a brain.
bool run_direct_request(RequestContext& context, BrainSessions& sessions, const std::string& request,
                        const DirectAction& direct);

// Adds the exchange, keeping the newest ten.
void add_exchange(BrainSessions& sessions, std::string asked, std::string answered);

}  // namespace sorvel

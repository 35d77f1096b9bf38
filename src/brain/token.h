#pragma once
// The token with which a Claude Code or Codex child's own mcp child proves
// itself to the door, and the running request its tool calls act for. One
// session's token is registered at a time: a newer one replaces it, and the
// connections opened with the older one are closed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_run/records.h"
#include "result.h"

namespace sorvel {

// What a back end keeps for as long as its child runs: the text it puts in
// the child's SORVEL_DOOR ("<port> <token>") and a handle on the door state
// to unregister the token with.
struct TokenRegistration {
  std::string door_value;
  std::shared_ptr<DoorState> door;
};

// Draws a new token and registers it in the brain-session slot, replacing
// the earlier token and any request bound to it. Fails with "The system gave
// me no random numbers." or, while the door is not listening, "My tool server
// is not running.".
[[nodiscard]] Result<TokenRegistration> make_tool_token(const std::shared_ptr<DoorState>& door);

// Empties the brain-session slot: its token is no longer recognised.
void unregister_brain_token(DoorState& door);

// Unregisters the registration's token when it is still the one registered
// (a session that ends after its successor registered must not unregister
// that one), then lets the door state go. Releasing twice does nothing.
void release_tool_token(TokenRegistration& registration);

// For the door, on each tool call of a brain session's connection: the
// running request's turn and hands when `token` is the one registered (the
// comparison takes the same time wherever it differs) and a request is
// bound; otherwise none.
std::optional<BrainBinding> read_brain_binding(DoorState& door, std::string_view token);

}  // namespace sorvel

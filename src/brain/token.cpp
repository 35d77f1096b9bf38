#include "brain/token.h"

#include <fmt/format.h>

#include <utility>

#include "app_run/door_files.h"
#include "door.h"
#include "system/random.h"

namespace sorvel {

Result<TokenRegistration> make_tool_token(const std::shared_ptr<DoorState>& door) {
  Result<std::string> token = random_token();
  // The system's own wording names Windows; the person gets one sentence for
  // every system.
  if (!token) return fail(std::string(no_random_numbers));
  std::uint16_t port = 0;
  {
    std::lock_guard g(door->port_lock);
    port = door->port;
  }
  if (port == 0) return fail("My tool server is not running.");
  std::string door_value = fmt::format("{} {}", port, *token);
  std::optional<BrainSessionSlot> dropped;
  {
    std::lock_guard g(door->brain_slot_lock);
    dropped = std::exchange(door->brain_slot, BrainSessionSlot{*token, std::nullopt});
  }
  // The door admits connections by this registration and closes the ones the
  // older token opened.
  door->session_slot.set(*token, true);
  return TokenRegistration{std::move(door_value), door};
}

void unregister_brain_token(DoorState& door) {
  std::optional<BrainSessionSlot> dropped;
  {
    std::lock_guard g(door.brain_slot_lock);
    dropped = std::exchange(door.brain_slot, std::nullopt);
  }
  if (dropped) door.session_slot.release(dropped->token);
}

void release_tool_token(TokenRegistration& registration) {
  std::shared_ptr<DoorState> door = std::exchange(registration.door, nullptr);
  const std::string door_value = std::exchange(registration.door_value, std::string());
  if (!door) return;
  const std::size_t space = door_value.find(' ');
  const std::string_view token =
      space == std::string::npos ? std::string_view() : std::string_view(door_value).substr(space + 1);
  std::optional<BrainSessionSlot> dropped;
  {
    std::lock_guard g(door->brain_slot_lock);
    if (door->brain_slot && door->brain_slot->token == token)
      dropped = std::exchange(door->brain_slot, std::nullopt);
  }
  if (dropped) door->session_slot.release(dropped->token);
}

std::optional<BrainBinding> read_brain_binding(DoorState& door, std::string_view token) {
  std::lock_guard g(door.brain_slot_lock);
  if (!door.brain_slot || !same_token(token, door.brain_slot->token)) return std::nullopt;
  return door.brain_slot->running;
}

}  // namespace sorvel

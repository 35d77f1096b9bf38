#pragma once
// Input injection and the input watch on Windows: what other Windows modules
// (window activation, the bar) and the Windows tests reach besides Platform.
#include <cstdint>
#include <optional>
#include <vector>

#include "system/input_watch.h"
#include "system/keys.h"

namespace sorvel {

// The virtual-key codes a key needs on the current keyboard layout (modifiers
// first), or none when the layout has no such key.
std::optional<std::vector<std::uint16_t>> key_to_virtual_keys(const Key& key);

// Marks Sorvel's own input as waiting to be seen by a hook; called right
// before every SendInput. The ticket takes the mark back when SendInput took
// nothing.
OwnInputMark::Ticket note_own_input();
void withdraw_own_input(OwnInputMark::Ticket ticket);

// The process-wide state the hooks and the Platform operations share.
InputWatchState& input_watch_state();

}  // namespace sorvel

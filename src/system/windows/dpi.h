#pragma once
// Screen coordinates inside Sorvel are physical pixels: every operation that
// reads or writes them first puts its thread into per-monitor DPI awareness
// (version 2) and leaves it so.
namespace sorvel {

// True when the calling thread now is per-monitor aware version 2; false when
// the system refused (older Windows, or a Wine that lacks it), in which case
// the thread keeps the awareness it had.
bool use_physical_pixels();

}  // namespace sorvel

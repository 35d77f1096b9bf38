#pragma once
// Work split into bands that run side by side: the calling thread takes the
// first band and a few kept helper threads the others. Made for the picture
// work every step waits on (the shrink and the JPEG encoding of a screen
// copy), whose bands are a millisecond or more each: a thread woken for a
// band costs tens of microseconds, one started for it far more under Wine.
#include <cstddef>
#include <functional>

namespace sorvel {

// How many bands can run at once: the calling thread and the helpers, at
// most 4 and no more than the machine has processors.
std::size_t band_slots();

// Runs work(0) … work(count - 1), band 0 on this thread, and returns once all
// have ended. Bands run one after another on this thread when the helpers
// are busy with another caller's bands, or cannot be started. An exception
// from any band is thrown here once all have ended (the first, if several).
void run_bands(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace sorvel

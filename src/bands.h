#pragma once
// Work split into bands that run side by side: the calling thread takes the
// first band and a few kept helper threads the others. Made for the work
// every look waits on (the shrink and the JPEG encoding of a screen copy, the
// things list read beside them), whose bands are a millisecond or more each:
// a kept thread woken for a band costs tens of microseconds, a thread started
// for it over a millisecond under Wine.
#include <cstddef>
#include <functional>

namespace sorvel {

// How many bands can run at once: the calling thread and the helpers, at
// most 4 and no more than the machine has processors.
std::size_t band_slots();

// How many bands `units` of work (rows, say) make when a band is worth at
// least `fewest` of them: at least 1, at most `most` and 4.
std::size_t band_count(std::size_t units, std::size_t fewest, std::size_t most = band_slots());

// Runs work(0) … work(count - 1), band 0 on this thread, and returns once all
// have ended. This thread also runs, one after another, the bands no helper
// has taken by the time its own has ended, so bands of several callers (or a
// band that runs bands itself) share the helpers and none waits for a free
// one. An exception from any band is thrown here once all have ended (the
// caller's own first, else the first a helper met).
void run_bands(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace sorvel

#pragma once
// Threads that nobody waits for. Under Wine, threads started with
// std::thread and then detached sometimes never run, and one such start was
// seen to crash reading its own state; joined threads never showed either.
// So these threads stay joinable: each is kept until it has ended, and the
// next start joins the ended ones.
#include <functional>
#include <type_traits>
#include <utility>

namespace sorvel {

// Runs `work` on a thread of its own. Throws std::system_error when no thread
// can be started, as std::thread does.
void start_detached_thread(std::move_only_function<void()> work);

// The same with std::thread's arguments: the function and its arguments are
// copied or moved into the thread, and the function is called with them as
// rvalues.
template <class F, class... Args>
void start_detached(F&& f, Args&&... args) {
  start_detached_thread([f = std::decay_t<F>(std::forward<F>(f)),
                         ... args = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
    std::invoke(std::move(f), std::move(args)...);
  });
}

}  // namespace sorvel

#include "bands.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace sorvel {

namespace {

constexpr std::size_t kMostSlots = 4;

// One run_bands call: its bands are taken in order, by the helpers and by
// the caller itself, which takes whatever no helper has taken yet. So a call
// always ends, even with every helper busy with bands of other calls, and a
// band may itself run bands.
struct Call {
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t count = 0;
  std::size_t next = 1;  // band 0 is the caller's
  std::size_t left = 0;  // bands not ended yet, band 0 not counted
  std::exception_ptr error;
  std::condition_variable done;
};

// The helpers, started on first use and kept for the process's life: they
// wait for bands and never end, so no exit has to wait for them, and the
// object is never destroyed, so their threads are never joined.
class Helpers {
 public:
  static Helpers* get() {
    // Leaked on purpose: a helper may still wait on these when the process
    // ends.
    static Helpers* const helpers = [] {
      const std::size_t cores = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
      auto* h = new (std::nothrow) Helpers;
      if (h) h->start(std::min(cores, kMostSlots) - 1);
      return h;
    }();
    return helpers;
  }

  std::size_t count() const { return threads_.size(); }

  void run(std::size_t count, const std::function<void(std::size_t)>& work) {
    Call call;
    call.work = &work;
    call.count = count;
    call.left = count - 1;
    {
      std::lock_guard g(lock_);
      open_.push_back(&call);
    }
    // A helper for each band beyond the caller's, no more.
    for (std::size_t i = 1; i < count; ++i) wake_.notify_one();
    std::exception_ptr own;
    try {
      work(0);
    } catch (...) {
      own = std::current_exception();
    }
    std::unique_lock g(lock_);
    while (call.next < call.count) {
      const std::size_t band = take(call);
      g.unlock();
      run_one(call, band);
      g.lock();
    }
    call.done.wait(g, [&call] { return call.left == 0; });
    std::exception_ptr error = own ? own : call.error;
    g.unlock();
    if (error) std::rethrow_exception(error);
  }

 private:
  void start(std::size_t helpers) {
    try {
      threads_.reserve(helpers);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        // Kept joinable and never joined: under Wine a detached std::thread
        // was seen never to run, or to crash reading its own state.
        threads_.emplace_back([this] { serve(); });
      } catch (const std::exception&) {
        break;  // fewer helpers, or none: the bands run on the caller
      }
    }
  }

  // The call's next band, under the lock; a call whose bands are all taken
  // leaves the open list.
  std::size_t take(Call& call) {
    const std::size_t band = call.next++;
    if (call.next >= call.count) std::erase(open_, &call);
    return band;
  }

  void run_one(Call& call, std::size_t band) {
    std::exception_ptr error;
    try {
      (*call.work)(band);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard g(lock_);
    if (error && !call.error) call.error = error;
    // The caller may return as soon as this reaches 0, so the call is not
    // touched after the notification is made.
    if (--call.left == 0) call.done.notify_all();
  }

  void serve() {
    for (;;) {
      Call* call;
      std::size_t band;
      {
        std::unique_lock g(lock_);
        wake_.wait(g, [this] { return !open_.empty(); });
        call = open_.front();
        band = take(*call);
      }
      run_one(*call, band);
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Call*> open_;  // calls with bands no one has taken yet
  std::vector<std::thread> threads_;
};

}  // namespace

std::size_t band_slots() {
  Helpers* h = Helpers::get();
  return h ? h->count() + 1 : 1;
}

std::size_t band_count(std::size_t units, std::size_t fewest, std::size_t most) {
  return std::clamp<std::size_t>(std::min(most, fewest > 0 ? units / fewest : units), 1, kMostSlots);
}

void run_bands(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  Helpers* h = count > 1 ? Helpers::get() : nullptr;
  if (h && h->count() > 0) {
    h->run(count, work);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) work(i);
}

}  // namespace sorvel

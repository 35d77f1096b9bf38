#include "bands.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace sorvel {

namespace {

constexpr std::size_t kMostSlots = 4;

// The helpers, started on first use and kept for the process's life: they
// wait for work and never end, so no exit has to wait for them.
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

  std::size_t count() const { return started_; }

  // Bands 1 … count - 1 of `work` on the helpers while the caller runs band
  // 0; false, with nothing run, when another caller has the helpers.
  bool run(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::unique_lock caller(caller_, std::try_to_lock);
    if (!caller.owns_lock()) return false;
    {
      std::lock_guard g(lock_);
      work_ = &work;
      bands_ = count;
      next_ = 1;
      left_ = count - 1;
      error_ = nullptr;
    }
    wake_.notify_all();
    std::exception_ptr own;
    try {
      work(0);
    } catch (...) {
      own = std::current_exception();
    }
    // Bands no helper has taken yet are the caller's too.
    for (;;) {
      std::size_t band;
      {
        std::lock_guard g(lock_);
        if (next_ >= bands_) break;
        band = next_++;
      }
      run_one(band);
    }
    std::unique_lock g(lock_);
    done_.wait(g, [this] { return left_ == 0; });
    work_ = nullptr;
    bands_ = 0;
    next_ = 0;
    std::exception_ptr error = own ? own : error_;
    g.unlock();
    if (error) std::rethrow_exception(error);
    return true;
  }

 private:
  void start(std::size_t helpers) {
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        std::thread([this] { serve(); }).detach();
        ++started_;
      } catch (const std::exception&) {
        break;  // fewer helpers, or none: the bands run on the caller
      }
    }
  }

  void run_one(std::size_t band) {
    std::exception_ptr error;
    try {
      (*work_)(band);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard g(lock_);
    if (error && !error_) error_ = error;
    if (--left_ == 0) done_.notify_all();
  }

  void serve() {
    for (;;) {
      std::size_t band;
      {
        std::unique_lock g(lock_);
        wake_.wait(g, [this] { return next_ < bands_; });
        band = next_++;
      }
      run_one(band);
    }
  }

  std::mutex caller_;  // held by the one caller whose bands run
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t bands_ = 0;
  std::size_t next_ = 0;
  std::size_t left_ = 0;
  std::exception_ptr error_;
  std::size_t started_ = 0;
};

}  // namespace

std::size_t band_slots() {
  Helpers* h = Helpers::get();
  return h ? h->count() + 1 : 1;
}

void run_bands(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  if (count > 1) {
    Helpers* h = Helpers::get();
    if (h && h->count() > 0 && h->run(count, work)) return;
  }
  for (std::size_t i = 0; i < count; ++i) work(i);
}

}  // namespace sorvel

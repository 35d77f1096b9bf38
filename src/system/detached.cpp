#include "system/detached.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvel {

namespace {

struct Started {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
};

struct StartedList {
  std::mutex lock;
  std::vector<Started> threads;
};

// Never destroyed: a thread still running when the program ends must not
// meet a joinable std::thread's destructor.
StartedList& started() {
  static StartedList* list = new StartedList;
  return *list;
}

}  // namespace

void start_detached_thread(std::move_only_function<void()> work) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), ended]() mutable {
    work();
    ended->store(true);
  });
  std::vector<std::thread> done;
  {
    StartedList& list = started();
    std::lock_guard g(list.lock);
    const auto ended_ones = std::partition(list.threads.begin(), list.threads.end(),
                                           [](const Started& s) { return !s.ended->load(); });
    for (auto it = ended_ones; it != list.threads.end(); ++it) done.push_back(std::move(it->thread));
    list.threads.erase(ended_ones, list.threads.end());
    list.threads.push_back(Started{std::move(thread), std::move(ended)});
  }
  // An ended thread has only its return left: these joins are short.
  for (std::thread& t : done) t.join();
}

}  // namespace sorvel

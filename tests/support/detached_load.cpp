#include "support/detached_load.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system/detached.h"

namespace sorvel::testing {

DetachedLoad start_many_detached(std::size_t starters, std::size_t each, std::chrono::milliseconds limit) {
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> numbers;
    std::size_t ran = 0;
  };
  const std::size_t all = starters * each;
  auto seen = std::make_shared<Seen>();
  seen->numbers.assign(all, false);
  std::vector<std::thread> starting;
  for (std::size_t s = 0; s < starters; ++s)
    starting.emplace_back([seen, s, each] {
      for (std::size_t i = 0; i < each; ++i)
        start_detached(
            [](std::shared_ptr<Seen> seen, std::unique_ptr<std::size_t> number) {
              std::lock_guard g(seen->lock);
              if (*number < seen->numbers.size()) seen->numbers[*number] = true;
              ++seen->ran;
              seen->changed.notify_all();
            },
            seen, std::make_unique<std::size_t>(s * each + i));
    });
  for (std::thread& t : starting) t.join();
  DetachedLoad load;
  std::unique_lock g(seen->lock);
  load.in_time = seen->changed.wait_for(g, limit, [&] { return seen->ran >= all; });
  load.ran = seen->ran;
  for (bool b : seen->numbers) load.distinct += b ? 1 : 0;
  return load;
}

}  // namespace sorvel::testing

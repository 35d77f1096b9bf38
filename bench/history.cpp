// Adding a record to a full history: what push_history costs and how long it
// holds the history lock (the window page's state poll waits on it), beside
// writing the same bytes with write_file_flushed alone. Typical records
// (short texts, 5 steps) and records at every limit with an undo of 100
// paths.
#include "history.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "system/files.h"
#include "system/random.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

HistoryRecord typical(const Platform& platform, int n) {
  HistoryRecord r =
      new_history_record(platform, "open notepad and write the shopping list " + std::to_string(n),
                         "Done. The list is in Notepad.", "claude", "finished", 4200);
  return set_history_steps(
      std::move(r), {"Open Notepad", "Click the page", "Type the list", "Press Ctrl+S", "Type the name"});
}

HistoryRecord at_limits(const Platform& platform, int n) {
  HistoryRecord r = new_history_record(platform, std::string(1990, 'r') + std::to_string(n),
                                       std::string(2000, 'a'), std::string(60, 'b'), std::string(60, 'h'), 1);
  r = set_history_steps(std::move(r), std::vector<std::string>(60, std::string(300, 's')));
  FileChange made{FileChange::Kind::Made, {}, {}, {}};
  std::vector<FileLook> looks;
  for (int i = 0; i < 100; ++i) {
    made.files.push_back(
        path_from_utf8("C:\\Users\\person\\Documents\\Pictures from the trip\\converted\\photo " +
                       std::to_string(i) + ".jpg"));
    looks.push_back(FileLook{true, false, 1234567, 1799999999123456789u});
  }
  r.undo = FileActionRecord{std::move(made), std::move(looks)};
  return r;
}

template <class Make>
void bench(const char* label, const std::filesystem::path& folder, Make make) {
  testing::FakePlatform platform;
  const std::filesystem::path file = folder / path_from_utf8(std::string(label) + ".jsonl");
  HistoryStore store;
  (void)load_history(store, file);
  for (int i = 0; i < 200; ++i) push_history(store, make(platform, i));

  std::vector<double> push, hold, plain;
  std::size_t bytes_size = 0;
  for (int run = 0; run < kRuns; ++run) {
    HistoryRecord record = make(platform, 1000 + run);
    auto t0 = Clock::now();
    push_history(store, std::move(record));
    push.push_back(ms(Clock::now() - t0));

    // What the lock covers in a push: the list change and the whole write.
    {
      HistoryRecord next = make(platform, 2000 + run);
      std::string line = history_line(next);
      auto t1 = Clock::now();
      std::lock_guard guard(store.lock);
      store.records.push_back(std::move(next));
      store.lines.push_back(std::move(line));
      store.records.erase(store.records.begin());
      store.lines.erase(store.lines.begin());
      (void)write_history(store);
      hold.push_back(ms(Clock::now() - t1));
    }

    auto written = read_whole_file(file);
    bytes_size = written ? written->size() : 0;
    const std::filesystem::path side = folder / path_from_utf8(std::string(label) + ".plain");
    auto t2 = Clock::now();
    (void)write_file_flushed(side, written ? *written : std::string());
    plain.push_back(ms(Clock::now() - t2));
  }
  fmt::print(
      "history push onto 200 {} records ({} KiB): median {:.2f} ms, lock held {:.2f} ms; "
      "write_file_flushed of the same bytes {:.2f} ms (push {:.1f}x)\n",
      label, bytes_size / 1024, median(push), median(hold), median(plain), median(push) / median(plain));
}

}  // namespace

int main() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error) /
                                       path_from_utf8("sorvel-bench-history-" + random_token().value());
  std::filesystem::create_directories(folder, error);
  bench("typical", folder, typical);
  bench("at-limits", folder, at_limits);
  std::filesystem::remove_all(folder, error);
  return 0;
}

// The `times` report over 100,000 task-times rows (a set-aside copy under an
// older header and the current file), beside reading the same files and
// splitting every line into its fields: goal within 3 times of that, with a
// peak of allocated memory within 4 times of the files' bytes. Median of 5.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "figures.h"
#include "speed.h"
#include "system/files.h"

namespace {

std::atomic<long long> allocated{0};
std::atomic<long long> peak{0};

void note_allocation(std::size_t n) {
  const long long now = allocated += static_cast<long long>(n);
  long long seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

// Every allocation carries its size in front, so the live bytes can be summed.
void* operator new(std::size_t n) {
  auto* block = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = n;
  note_allocation(n);
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  allocated -= static_cast<long long>(*block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace sorvel;

constexpr int rows = 100'000;
constexpr int runs = 5;

const char* const requests[] = {
    "Open Notepad and type hello from Sorvel", "Hey Sorvel, scroll down",
    "Search the web for weather today",        "open my downloads folder!",
    "what is the weather like in \"Dhaka\"",   "Make a new folder called Test on the desktop",
    "crop this picture to a square",           "=1+1 is a formula"};
const char* const brains[] = {"claude", "claude-code", "codex", "instant", "local", "claude quick>clever"};
const char* const endings[] = {"finished", "finished", "finished", "stopped", "taken over"};

std::string old_file(int count) {
  std::string text = "time (UTC),brain,request,all (s),ended\n";
  for (int i = 0; i < count; ++i)
    text += fmt::format("2024-{:02}-{:02} 10:00:{:02},{},\"{}\",{}.{},{}\n", 1 + i % 12, 1 + i % 28, i % 60,
                        brains[i % 6], requests[i % 8], 1 + i % 40, i % 10, endings[i % 5]);
  return text;
}

std::string current_file(int count) {
  std::string text = std::string(task_times_header) + "\n";
  for (int i = 0; i < count; ++i)
    text += fmt::format("2025-{:02}-{:02} 10:00:{:02},{},\"{}\",{}.{},{}.{},{},{},1280,{},{}\n", 1 + i % 12,
                        1 + i % 28, i % 60, brains[i % 6], requests[i % 8], i % 5, i % 10, 1 + i % 40, i % 10,
                        i % 30, endings[i % 5], 10 + i % 200, i % 7 == 0 ? "yes" : "");
  return text;
}

}  // namespace

int main() {
  const auto folder =
      std::filesystem::temp_directory_path() /
      fmt::format("sorvel-times-bench-{}", std::chrono::steady_clock::now().time_since_epoch().count());
  std::filesystem::create_directories(folder);
  const std::string older = old_file(rows / 5);
  const std::string current = current_file(rows - rows / 5);
  if (!write_file_flushed(folder / "task-times-before-2025-01-01-00-00-00.csv", older) ||
      !write_file_flushed(folder / "task-times.csv", current) ||
      !write_file_flushed(folder / "hand-times.csv",
                          "1,30\n3,20\n5,8\n12,40,crop this picture to a square\n")) {
    std::fprintf(stderr, "could not write the files\n");
    return 1;
  }
  const double file_bytes = static_cast<double>(older.size() + current.size());

  testing::FakePlatform platform;
  platform.roaming_dir = folder;
  std::vector<double> report_ms, read_ms;
  long long report_peak = 0;
  std::size_t report_size = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    std::size_t fields = 0;
    for (const auto& file : task_times_files(folder)) {
      auto text = read_whole_file(file);
      if (!text) continue;
      std::string_view rest(*text);
      while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        fields += split_csv_fields(rest.substr(0, feed)).size();
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
      }
    }
    read_ms.push_back(bench::ms_since(start));
    if (fields == 0) return 1;

    const long long before = allocated.load();
    peak = before;
    start = std::chrono::steady_clock::now();
    Result<std::string> report = times_command(platform, {"--since", "2025-01-01"});
    report_ms.push_back(bench::ms_since(start));
    report_peak = std::max(report_peak, peak.load() - before);
    if (!report) return 1;
    report_size = report->size();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  const double report = bench::median(report_ms);
  const double read = bench::median(read_ms);
  fmt::print(
      "times report, {} rows ({:.1f} MB): {:.1f} ms, reading and splitting {:.1f} ms: {:.2f}x (goal < 3x)\n",
      rows, file_bytes / 1e6, report, read, report / read);
  fmt::print(
      "times report peak allocation: {:.1f} MB, {:.2f}x the files' bytes (goal < 4x); report {} bytes\n",
      static_cast<double>(report_peak) / 1e6, static_cast<double>(report_peak) / file_bytes, report_size);
  return 0;
}

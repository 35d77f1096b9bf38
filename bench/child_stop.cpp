// How soon a Claude Code turn gives up once the request is stopped: a
// stand-in claude.exe writes a text piece a millisecond, and each turn's
// observer turns to "stop" at a moment of its own; the time from that moment
// to the turn's return, over 200 turns. Only the Windows build measures,
// through scripts/bench --wine, with the stand-in built beside it.
#ifdef _WIN32
#include <fmt/format.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brain/claude_code.h"
#include "brain/observer.h"
#include "figures.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"

namespace {

using namespace sorvel;
using namespace sorvel::bench;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 200;

// Turns to "stop" at `at`, counting the pieces of text seen before.
class StopAt final : public TurnObserver {
 public:
  explicit StopAt(Clock::time_point at) : at_(at) {}
  bool should_stop() override { return Clock::now() >= at_; }
  bool tool_running() override { return false; }
  void answer_so_far(std::string_view) override { ++pieces; }
  void now_doing(std::string_view) override {}
  void design_note(std::string_view) override {}
  Clock::time_point at() const { return at_; }
  int pieces = 0;

 private:
  Clock::time_point at_;
};

int complain(const std::string& why) {
  std::fprintf(stderr, "child stop: %s\n", why.c_str());
  return 1;
}

std::filesystem::path beside_me(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

int measure() {
  const std::filesystem::path standin = beside_me(L"standin_claude.exe");
  if (!std::filesystem::exists(standin)) return complain("standin_claude.exe is not built beside me.");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"sorvel-child-stop-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "records");
  std::ofstream(folder / "script.txt")
      << "^\t!stream "
         R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}}})"
      << "\n";
  SetEnvironmentVariableW(L"SORVEL_TEST_PEER_SCRIPT", (folder / "script.txt").c_str());
  SetEnvironmentVariableW(L"SORVEL_TEST_PEER_RECORDS", (folder / "records").c_str());
  SetEnvironmentVariableW(L"APPDATA", folder.c_str());

  PlatformPtr platform = make_windows_platform();
  BrainChildSeams seams = system_child_seams();
  seams.find_claude = [&] { return std::optional(standin); };
  ClaudeCodeSlot slot;
  slot.platform = platform;
  if (Done started = start_claude_session(slot, "p", false, seams); !started)
    return complain(started.error());
  auto& session = dynamic_cast<RunningClaude&>(*slot.session);

  // The child's start under Wine takes a while: one long turn first, until
  // its lines flow.
  {
    StopAt observer(Clock::now() + std::chrono::seconds(3));
    BrainOutcome outcome;
    std::optional<std::string> resume;
    std::uint64_t tokens = 0;
    if (Done waited =
            wait_claude_answer(observer, session.events, outcome, resume, tokens, *platform, seams.poll);
        !waited || observer.pieces == 0)
      return complain("the stand-in wrote nothing within 3 s.");
  }
  std::vector<double> delays;
  for (int turn = 0; turn < kTurns; ++turn) {
    // A moment of its own for each turn, so the stop falls anywhere in a slice.
    StopAt observer(Clock::now() + std::chrono::microseconds(5000 + 731 * (turn % 23)));
    BrainOutcome outcome;
    std::optional<std::string> resume;
    std::uint64_t tokens = 0;
    Done waited =
        wait_claude_answer(observer, session.events, outcome, resume, tokens, *platform, seams.poll);
    const auto back = Clock::now();
    if (!waited) return complain("turn " + std::to_string(turn) + " failed: " + waited.error());
    if (observer.pieces == 0) return complain("turn " + std::to_string(turn) + " saw no piece of text.");
    delays.push_back(std::chrono::duration<double, std::milli>(back - observer.at()).count());
  }
  end_claude_session(slot);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::printf("%s",
              fmt::format("child stop: should_stop to the turn's return, {} turns, a line a millisecond: "
                          "median {:.2f} ms, p99 {:.2f} ms (goal: p99 at most 16 ms)\n",
                          kTurns, median(delays), percentile(delays, 0.99))
                  .c_str());
  return 0;
}

}  // namespace

int main() {
  return measure();
}
#else
// The portable build starts no Windows children; this program measures only
// in the Windows build.
int main() {
  return 0;
}
#endif

#pragma once
// Where one piece of work spends its time, stage by stage, so a benchmark can
// print the split without a profiler. Work that can be timed takes a pointer
// to a clock that is null in normal use, which costs one test per stage.
#include <chrono>
#include <string_view>
#include <vector>

namespace sorvel {

class StageClock {
 public:
  struct Stage {
    std::string_view name;
    double ms = 0;
  };

  StageClock() : last_(std::chrono::steady_clock::now()) {}

  // Ends the stage that ran since the last mark. A stage marked more than
  // once (work done in pieces) adds up under its one name, in the order the
  // stages were first marked.
  void mark(std::string_view name) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    for (Stage& stage : stages_)
      if (stage.name == name) {
        stage.ms += ms;
        return;
      }
    stages_.push_back({name, ms});
  }
  // Starts the next stage now, leaving out the time since the last mark.
  void skip() { last_ = std::chrono::steady_clock::now(); }

  const std::vector<Stage>& stages() const { return stages_; }

 private:
  std::chrono::steady_clock::time_point last_;
  std::vector<Stage> stages_;
};

inline void mark_stage(StageClock* clock, std::string_view name) {
  if (clock) clock->mark(name);
}

}  // namespace sorvel

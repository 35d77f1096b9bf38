#pragma once
// The one scripted HelperChild for host tests: a child that answers each
// complete frame written to it with what the test's script says, and a
// starter that hands out such children and records every start. A test can
// kill the running child, end its output, or make the next starts fail.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/helper_child.h"
#include "voice/who_frames.h"

namespace sorvel::testing {

// How one started child behaves.
struct ChildPlan {
  bool start_fails = false;
  bool input_piped = true;
  bool output_piped = true;
  // What the child writes before reading anything (the ready frame).
  std::string greeting = encode_frame({});
  // The bytes it answers a frame of these values with; by default a print
  // made from the clip's length.
  std::function<std::string(const std::vector<float>&)> answer;
  // The child dies (its output closes) after this many answers.
  int answers_before_death = -1;
  // When set, the child speaks the voice-process protocol instead: it answers
  // each complete line written to it (without its line feed) with these bytes.
  std::function<std::string(const std::string&)> answer_line;
  // Lines for which the child never answers: a read then waits until the
  // child is ended.
  std::function<bool(const std::string&)> hangs_on;
};

struct ChildRecord {
  ChildCommand command;
  std::uint32_t pid = 0;
  bool alive = true;     // not killed and not dead by itself
  bool dropped = false;  // killed, waited for and closed by its holder
  std::vector<std::vector<float>> frames_read;
  std::vector<std::string> lines_read;
  std::vector<std::size_t> raw_reads;  // the buffer size of each read of the pipe
};

class ChildScript {
 public:
  // Plans for the next starts, in order; once used up, every start gets the
  // default plan.
  std::deque<ChildPlan> plans;
  ChildPlan default_plan;

  std::vector<ChildCommand> commands() const {
    std::lock_guard g(lock_);
    std::vector<ChildCommand> out;
    for (const auto& r : records_) out.push_back(r->command);
    return out;
  }
  std::size_t starts() const {
    std::lock_guard g(lock_);
    return records_.size();
  }
  ChildRecord record(std::size_t start) const {
    std::lock_guard g(lock_);
    return *records_.at(start);
  }
  // Kills the newest child from outside, as Task Manager would.
  void kill_newest() {
    std::lock_guard g(lock_);
    if (!records_.empty()) records_.back()->alive = false;
  }

  ChildStarter starter();

 private:
  friend class ScriptedChild;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<ChildRecord>> records_;
  std::uint32_t next_pid_ = 4100;
};

// The default answer: a two-value print that tells clips of different
// lengths apart; an empty clip gets an empty answer, as from the real child.
inline std::string print_of_length(const std::vector<float>& clip) {
  if (clip.empty()) return encode_frame({});
  const float values[] = {static_cast<float>(clip.size()) + 1.0f, 1.0f};
  return encode_frame(values);
}

class ScriptedChild final : public HelperChild {
 public:
  ScriptedChild(ChildScript& script, std::shared_ptr<ChildRecord> record, ChildPlan plan)
      : script_(script), record_(std::move(record)), plan_(std::move(plan)), output_(plan_.greeting) {}
  ~ScriptedChild() override {
    std::lock_guard g(script_.lock_);
    record_->alive = false;
    record_->dropped = true;
  }

  std::uint32_t process_id() const override { return record_->pid; }
  ChildProcessRef process_ref() const override { return ChildProcessRef{record_->pid}; }
  bool has_ended() const override {
    std::lock_guard g(script_.lock_);
    return !record_->alive;
  }
  bool has_input_pipe() const override { return plan_.input_piped; }
  bool has_output_pipe() const override { return plan_.output_piped; }
  void end_now() override {
    std::lock_guard g(script_.lock_);
    record_->alive = false;
    ended_.notify_all();
  }

  Done write_all(std::string_view bytes) override {
    if (has_ended()) return fail("The pipe has been ended.");
    input_.append(bytes);
    if (plan_.answer_line) return answer_lines();
    // Answers every complete frame, as the real child would.
    while (input_.size() >= frame_count_bytes) {
      std::uint32_t count = decode_frame_count(std::span<const char, frame_count_bytes>(input_.data(), 4));
      const std::size_t size = frame_count_bytes + std::size_t{count} * 4;
      if (input_.size() < size) break;
      std::vector<float> values = decode_frame_values(std::span<const char>(input_).subspan(4, size - 4));
      input_.erase(0, size);
      std::lock_guard g(script_.lock_);
      record_->frames_read.push_back(values);
      if (plan_.answers_before_death == 0) {
        record_->alive = false;
        break;
      }
      if (plan_.answers_before_death > 0) --plan_.answers_before_death;
      output_ += plan_.answer ? plan_.answer(values) : print_of_length(values);
    }
    return done();
  }

 protected:
  Result<std::size_t> read_output(std::span<char> into) override {
    // Answers are made as frames are written, so with nothing left to read
    // the child has closed its output (a dead child's pipe still gives what
    // was written before it died).
    {
      std::lock_guard g(script_.lock_);
      record_->raw_reads.push_back(into.size());
    }
    if (hanging_) {
      std::unique_lock g(script_.lock_);
      ended_.wait(g, [&] { return !record_->alive; });
      return std::size_t{0};
    }
    const std::size_t n = std::min(into.size(), output_.size() - output_read_);
    if (n == 0) return std::size_t{0};
    std::memcpy(into.data(), output_.data() + output_read_, n);
    output_read_ += n;
    return n;
  }

 private:
  Done answer_lines() {
    for (std::size_t end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
      std::string line = input_.substr(0, end);
      input_.erase(0, end + 1);
      std::lock_guard g(script_.lock_);
      record_->lines_read.push_back(line);
      if (plan_.answers_before_death == 0) {
        record_->alive = false;
        break;
      }
      if (plan_.answers_before_death > 0) --plan_.answers_before_death;
      if (plan_.hangs_on && plan_.hangs_on(line)) {
        hanging_ = true;
        break;
      }
      output_ += plan_.answer_line(line);
    }
    return done();
  }

  ChildScript& script_;
  std::shared_ptr<ChildRecord> record_;
  ChildPlan plan_;
  std::condition_variable ended_;
  bool hanging_ = false;
  std::string input_;
  std::string output_;
  std::size_t output_read_ = 0;
};

inline ChildStarter ChildScript::starter() {
  return [this](const ChildCommand& command) -> Result<HelperChildPtr> {
    ChildPlan plan;
    std::shared_ptr<ChildRecord> record;
    {
      std::lock_guard g(lock_);
      if (!plans.empty()) {
        plan = std::move(plans.front());
        plans.pop_front();
      } else {
        plan = default_plan;
      }
      if (plan.start_fails) return fail("The program could not be started.");
      record = std::make_shared<ChildRecord>();
      record->command = command;
      record->pid = next_pid_++;
      records_.push_back(record);
    }
    return HelperChildPtr(std::make_unique<ScriptedChild>(*this, std::move(record), std::move(plan)));
  };
}

}  // namespace sorvel::testing

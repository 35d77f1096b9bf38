#pragma once
// Scripted children that speak a line protocol on their standard streams, for
// host tests of the brain children: each start gets the next plan, every line
// written to a child is recorded and may be answered with lines of the
// plan's choosing, and a test can write to a child's output, close it or
// kill the child at any moment. A child's output is a real blocking stream,
// read by the back end's own reader thread.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/helper_child.h"

namespace sorvel::testing {

struct LinePeerPlan {
  bool start_fails = false;
  bool input_piped = true;
  bool output_piped = true;
  // Lines the child writes as soon as it starts.
  std::vector<std::string> greeting;
  // The lines the child writes back for one line it read (without its LF).
  std::function<std::vector<std::string>(const std::string&)> answer;
};

// The child's standard output as the reader sees it.
class PeerOutput final {
 public:
  void write(std::string_view bytes) {
    {
      std::lock_guard g(lock_);
      if (closed_) return;
      bytes_.append(bytes);
    }
    ready_.notify_all();
  }
  void close() {
    {
      std::lock_guard g(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  std::size_t read(char* into, std::size_t max) {
    std::unique_lock g(lock_);
    ready_.wait(g, [&] { return !bytes_.empty() || closed_; });
    const std::size_t n = std::min(max, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.erase(0, n);
    return n;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::string bytes_;
  bool closed_ = false;
};

struct LinePeerRecord {
  ChildCommand command;
  std::uint32_t pid = 0;
  bool alive = true;
  bool dropped = false;
  bool output_taken = false;
  std::vector<std::string> lines_read;
  std::shared_ptr<PeerOutput> output = std::make_shared<PeerOutput>();
};

class LinePeers {
 public:
  std::deque<LinePeerPlan> plans;
  LinePeerPlan default_plan;

  std::size_t starts() const {
    std::lock_guard g(lock_);
    return records_.size();
  }
  LinePeerRecord record(std::size_t start) const {
    std::lock_guard g(lock_);
    return *records_.at(start);
  }
  std::vector<std::string> lines_read(std::size_t start) const { return record(start).lines_read; }
  // Writes one line to the child's output, as the child would.
  void say(std::size_t start, const std::string& line) { output(start)->write(line + "\n"); }
  void close_output(std::size_t start) { output(start)->close(); }
  // The child dies by itself: its output ends and it counts as ended.
  void kill(std::size_t start) {
    std::shared_ptr<PeerOutput> out;
    {
      std::lock_guard g(lock_);
      records_.at(start)->alive = false;
      out = records_.at(start)->output;
    }
    out->close();
  }

  ChildStarter starter();

 private:
  friend class LinePeer;
  std::shared_ptr<PeerOutput> output(std::size_t start) const {
    std::lock_guard g(lock_);
    return records_.at(start)->output;
  }
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<LinePeerRecord>> records_;
  std::uint32_t next_pid_ = 5100;
};

class PeerSource final : public ByteSource {
 public:
  explicit PeerSource(std::shared_ptr<PeerOutput> output) : output_(std::move(output)) {}
  std::size_t read(char* into, std::size_t max) override { return output_->read(into, max); }

 private:
  std::shared_ptr<PeerOutput> output_;
};

class LinePeer final : public HelperChild {
 public:
  LinePeer(LinePeers& peers, std::shared_ptr<LinePeerRecord> record, LinePeerPlan plan)
      : peers_(peers), record_(std::move(record)), plan_(std::move(plan)) {
    for (const auto& line : plan_.greeting) record_->output->write(line + "\n");
  }
  ~LinePeer() override {
    {
      std::lock_guard g(peers_.lock_);
      record_->alive = false;
      record_->dropped = true;
    }
    record_->output->close();
  }

  std::uint32_t process_id() const override { return record_->pid; }
  ChildProcessRef process_ref() const override { return ChildProcessRef{record_->pid}; }
  bool has_ended() const override {
    std::lock_guard g(peers_.lock_);
    return !record_->alive;
  }
  bool has_input_pipe() const override { return plan_.input_piped; }
  bool has_output_pipe() const override { return plan_.output_piped; }
  void end_now() override { peers_.kill(index()); }
  std::unique_ptr<ByteSource> take_output() override {
    std::lock_guard g(peers_.lock_);
    if (!plan_.output_piped || record_->output_taken) return nullptr;
    record_->output_taken = true;
    return std::make_unique<PeerSource>(record_->output);
  }

  Done write_all(std::string_view bytes) override {
    if (has_ended()) return fail("The pipe has been ended.");
    input_.append(bytes);
    for (std::size_t end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
      std::string line = input_.substr(0, end);
      input_.erase(0, end + 1);
      {
        std::lock_guard g(peers_.lock_);
        record_->lines_read.push_back(line);
      }
      if (plan_.answer)
        for (const auto& out : plan_.answer(line)) record_->output->write(out + "\n");
    }
    return done();
  }

 protected:
  Result<std::size_t> read_output(std::span<char>) override { return fail("Read through take_output."); }

 private:
  std::size_t index() const {
    std::lock_guard g(peers_.lock_);
    for (std::size_t i = 0; i < peers_.records_.size(); ++i)
      if (peers_.records_[i] == record_) return i;
    return 0;
  }
  LinePeers& peers_;
  std::shared_ptr<LinePeerRecord> record_;
  LinePeerPlan plan_;
  std::string input_;
};

inline ChildStarter LinePeers::starter() {
  return [this](const ChildCommand& command) -> Result<HelperChildPtr> {
    LinePeerPlan plan;
    std::shared_ptr<LinePeerRecord> record;
    {
      std::lock_guard g(lock_);
      if (!plans.empty()) {
        plan = std::move(plans.front());
        plans.pop_front();
      } else {
        plan = default_plan;
      }
      if (plan.start_fails) return fail("The scripted child could not start.");
      record = std::make_shared<LinePeerRecord>();
      record->command = command;
      record->pid = next_pid_++;
      records_.push_back(record);
    }
    return HelperChildPtr(std::make_unique<LinePeer>(*this, std::move(record), std::move(plan)));
  };
}

}  // namespace sorvel::testing

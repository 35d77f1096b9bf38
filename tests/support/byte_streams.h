#pragma once
// Standard streams in memory: a source fed by the test (at once or piece by
// piece, blocking until more comes or it is ended) and a sink that keeps what
// was written and lets a test wait for lines.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "system/std_streams.h"

namespace sorvel::testing {

class FedSource final : public ByteSource {
 public:
  FedSource() = default;
  explicit FedSource(std::string all) : data_(std::move(all)), ended_(true) {}

  void feed(std::string_view bytes) {
    std::lock_guard g(lock_);
    data_ += bytes;
    more_.notify_all();
  }
  void end() {
    std::lock_guard g(lock_);
    ended_ = true;
    more_.notify_all();
  }
  std::size_t read(char* into, std::size_t max) override {
    std::unique_lock g(lock_);
    more_.wait(g, [&] { return at_ < data_.size() || ended_; });
    const std::size_t n = std::min(max, data_.size() - at_);
    data_.copy(into, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::mutex lock_;
  std::condition_variable more_;
  std::string data_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

class KeptSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    std::lock_guard g(lock_);
    text_ += bytes;
    ++writes_;
    wrote_.notify_all();
    return true;
  }
  std::string text() {
    std::lock_guard g(lock_);
    return text_;
  }
  // The text split after each "\n" (the ends dropped).
  std::vector<std::string> lines() {
    std::lock_guard g(lock_);
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text_.find('\n', from)) != std::string::npos; from = nl + 1)
      out.push_back(text_.substr(from, nl - from));
    return out;
  }
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock g(lock_);
    return wrote_.wait_for(g, limit, [&] {
      std::size_t n = 0;
      for (char c : text_) n += c == '\n';
      return n >= count;
    });
  }
  std::size_t writes() {
    std::lock_guard g(lock_);
    return writes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wrote_;
  std::string text_;
  std::size_t writes_ = 0;
};

}  // namespace sorvel::testing

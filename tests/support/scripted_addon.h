#pragma once
// Sorvel's Chrome add-on for host tests: it connects to an AddonLink over a
// real loopback line (the app's side is the real add-on line), keeps every
// request as the compact line it came as, and answers each by its "do" word
// from a table. A word missing from the table, or scripted silent, gets no
// answer. News can be sent on cue and the line dropped.
//
// Against the FakePlatform's clock, whose sleeps take no time, `settle`
// makes a waiting request's poll wait (in real time) until this peer has
// dealt with the request, so the outcome never depends on thread timing.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addon_line.h"
#include "system/sockets.h"

namespace sorvel::testing {

class ScriptedAddon {
 public:
  // What the peer answers to one request word: {"ok": ...}, {"no": ...}, or
  // any other message (it gets the request's "number" added); none: silent.
  using Answer = std::optional<nlohmann::json>;

  explicit ScriptedAddon(AddonLink& link);
  ~ScriptedAddon();
  ScriptedAddon(const ScriptedAddon&) = delete;
  ScriptedAddon& operator=(const ScriptedAddon&) = delete;

  // Connects (again) and waits until the link counts it connected.
  void connect();
  void drop();
  void answer(const std::string& word, Answer answer);
  // Answers in turn, the last one again for every later request.
  void answers(const std::string& word, std::vector<Answer> in_turn);
  void news(const std::string& word, std::uint64_t work);
  // The requests so far, each as its compact line.
  std::vector<std::string> lines() const;
  // Their "do" words.
  std::vector<std::string> words() const;
  void clear();
  // Waits (in real time) until `count` requests came.
  bool wait_for_lines(std::size_t count) const;
  // Blocks until the link's awaited request has been dealt with here.
  void settle() const;

 private:
  void serve(std::shared_ptr<TcpStream> stream);

  AddonLink& link_;
  std::unique_ptr<TcpListener> listener_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::vector<Answer>> table_;
  std::vector<std::string> lines_;
  std::uint64_t handled_ = 0;   // the newest request number dealt with
  std::uint64_t answered_ = 0;  // the newest one answered under its number
  std::shared_ptr<TcpStream> stream_;
  std::vector<std::thread> threads_;
};

}  // namespace sorvel::testing

#pragma once
// The app's side of the line to Sorvel's own Chrome add-on: one JSON object
// per line both ways over the door. Requests carry the work number and a
// request number, so an answer or news about older work is never taken for
// the current one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "channel.h"
#include "system/sockets.h"

namespace sorvel {

class ControlState;

// Answers of "see" and "exact" carry whole page pictures.
inline constexpr std::size_t addon_max_line = 48u << 20;

class AddonLink {
 public:
  explicit AddonLink(std::shared_ptr<ControlState> control) : control_(std::move(control)) {}

  bool addon_connected() const;
  // The background mode opens a piece of work (its turn number) just before
  // it sends "begin".
  void begin_work(std::uint64_t work);
  std::optional<std::uint64_t> work() const;
  // The next request number, now the one whose answer is awaited.
  std::uint64_t start_request();
  // The answer that came for the awaited request, taken out.
  std::optional<nlohmann::json> take_answer();
  // No answer is awaited any more; one that comes late is dropped.
  void stop_waiting();
  // The request whose answer has not come yet.
  std::optional<std::uint64_t> awaited() const;

 private:
  friend void addon_line(AddonLink& link, const std::shared_ptr<TcpStream>& stream);
  friend bool send_to_addon(AddonLink& link, nlohmann::json message);
  friend void end_addon_work(AddonLink& link);
  void take_message(const nlohmann::json& message);

  const std::shared_ptr<ControlState> control_;
  mutable std::mutex lock_;
  struct Line {
    Sender<nlohmann::json> queue;
    std::uint64_t connection = 0;
  };
  std::optional<Line> line_;
  std::uint64_t connections_ = 0;
  std::optional<std::uint64_t> work_;
  std::uint64_t requests_ = 0;
  std::optional<std::uint64_t> waiting_;
  std::optional<nlohmann::json> answer_;
  bool renew_asked_ = false;
};

// Runs one add-on connection until its line ends. A second add-on while one
// is connected is let go at once.
void addon_line(AddonLink& link, const std::shared_ptr<TcpStream>& stream);

// Writes one connection's messages in order until its queue closes or a
// write fails.
void addon_line_writer(Receiver<nlohmann::json> queue, std::shared_ptr<TcpStream> stream);

// Queues a message on the connected line without waiting; false (and the
// message dropped) when no add-on is connected.
bool send_to_addon(AddonLink& link, nlohmann::json message);

// Closes the open piece of work, telling the add-on; nothing when none is
// open.
void end_addon_work(AddonLink& link);

// One request and its answer: the operation word and its arguments, the
// answer message when it came within `wait` (looked for every 5 ms).
std::optional<nlohmann::json> ask_addon(AddonLink& link, std::string_view operation, nlohmann::json arguments,
                                        std::chrono::milliseconds wait = std::chrono::seconds(30));

}  // namespace sorvel

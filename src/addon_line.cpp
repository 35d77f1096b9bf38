#include "addon_line.h"

#include <thread>

#include "door.h"
#include "line_reader.h"
#include "live/control.h"
#include "mcp.h"
#include "outside_json.h"
#include "web/addon_key.h"

namespace sorvel {

using nlohmann::json;

namespace {

// A request or work number as the add-on echoes it: a non-negative integer.
std::optional<std::uint64_t> number_in(const json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

bool AddonLink::addon_connected() const {
  std::lock_guard g(lock_);
  return line_.has_value();
}

void AddonLink::begin_work(std::uint64_t work) {
  std::lock_guard g(lock_);
  work_ = work;
}

std::optional<std::uint64_t> AddonLink::work() const {
  std::lock_guard g(lock_);
  return work_;
}

std::uint64_t AddonLink::start_request() {
  std::lock_guard g(lock_);
  waiting_ = ++requests_;
  answer_.reset();
  return *waiting_;
}

std::optional<json> AddonLink::take_answer() {
  std::lock_guard g(lock_);
  std::optional<json> out;
  out.swap(answer_);
  return out;
}

void AddonLink::stop_waiting() {
  std::lock_guard g(lock_);
  waiting_.reset();
  answer_.reset();
}

std::optional<std::uint64_t> AddonLink::awaited() const {
  std::lock_guard g(lock_);
  return waiting_;
}

void AddonLink::take_message(const json& message) {
  if (auto hello = message.find("hello"); hello != message.end() && hello->is_string()) {
    bool renew = false;
    {
      std::lock_guard g(lock_);
      if (hello->get_ref<const std::string&>() != addon_version && !renew_asked_) renew = renew_asked_ = true;
    }
    if (renew) (void)send_to_addon(*this, json{{"do", "renew"}});
    return;
  }
  if (auto news = message.find("news"); news != message.end()) {
    std::optional<BrowserEvent> kind;
    if (*news == "front")
      kind = BrowserEvent::Front;
    else if (*news == "closed")
      kind = BrowserEvent::Closed;
    else if (*news == "cancelled")
      kind = BrowserEvent::Cancelled;
    if (kind) {
      const std::optional<std::uint64_t> about = number_in(message, "work");
      std::optional<std::uint64_t> open;
      {
        std::lock_guard g(lock_);
        open = work_;
      }
      if (open && about == open) control_->live_send_event(ControlEvent{ControlEvent::Browser{*open, *kind}});
      return;
    }
  }
  const std::optional<std::uint64_t> number = number_in(message, "number");
  std::lock_guard g(lock_);
  if (waiting_ && number == waiting_) {
    waiting_.reset();
    answer_ = message;
  }
}

void addon_line_writer(Receiver<json> queue, std::shared_ptr<TcpStream> stream) {
  while (std::optional<json> message = queue.recv()) {
    if (!stream->write_all(compact_json(*message) + "\n")) {
      stream->close();
      return;
    }
  }
}

void addon_line(AddonLink& link, const std::shared_ptr<TcpStream>& stream) {
  auto [sender, receiver] = make_channel<json>();
  std::uint64_t connection = 0;
  {
    std::lock_guard g(link.lock_);
    if (link.line_) return;
    connection = ++link.connections_;
    link.line_ = AddonLink::Line{std::move(sender), connection};
  }
  std::optional<std::thread> writer;
  try {
    writer.emplace(addon_line_writer, std::move(receiver), stream);
  } catch (const std::system_error&) {
    // Without its writer nothing sent would arrive: the line ends at once.
  }
  if (writer) {
    StreamSource in(*stream);
    LineReader reader(in, addon_max_line);
    std::string line;
    while (reader.next(line) == LineRead::Line && line.ends_with('\n')) {
      // A line nested deeper than any message is dropped like one that is
      // not JSON: keeping its answer would copy it, a frame a level.
      std::optional<json> message = parse_json_within(line);
      if (message && message->is_object()) link.take_message(*message);
    }
  }
  std::optional<std::uint64_t> lost;
  std::optional<AddonLink::Line> ended;
  {
    std::lock_guard g(link.lock_);
    if (link.line_ && link.line_->connection == connection) {
      ended.swap(link.line_);
      lost.swap(link.work_);
    }
  }
  ended.reset();  // closes the queue, so the writer ends
  if (lost) link.control_->live_send_event(ControlEvent{ControlEvent::Browser{*lost, BrowserEvent::Lost}});
  if (writer) writer->join();
}

bool send_to_addon(AddonLink& link, json message) {
  std::lock_guard g(link.lock_);
  if (!link.line_) return false;
  return link.line_->queue.send(std::move(message));
}

void end_addon_work(AddonLink& link) {
  std::optional<std::uint64_t> work;
  {
    std::lock_guard g(link.lock_);
    work.swap(link.work_);
  }
  if (work) (void)send_to_addon(link, json{{"do", "end"}, {"work", *work}});
}

std::optional<json> ask_addon(AddonLink& link, std::string_view operation, json arguments,
                              std::chrono::milliseconds wait) {
  if (!arguments.is_object()) arguments = json::object();
  arguments["do"] = operation;
  arguments["number"] = link.start_request();
  arguments["work"] = link.work().value_or(0);
  (void)send_to_addon(link, std::move(arguments));
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (std::optional<json> answer = link.take_answer()) return answer;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace sorvel

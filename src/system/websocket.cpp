#include "system/websocket.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "unicode.h"

namespace sorvel {

namespace {

struct CloseMark {};
using Outgoing = std::variant<std::string, CloseMark>;

class QueuedWebSocket final : public WebSocket {
 public:
  explicit QueuedWebSocket(std::unique_ptr<WebSocketLink> link) : link_(std::move(link)) {
    receiver_ = std::thread([this] { receive_loop(); });
    sender_ = std::thread([this] { send_loop(); });
  }

  ~QueuedWebSocket() override {
    {
      std::lock_guard g(lock_);
      stopping_ = true;
    }
    wake_sender_.notify_all();
    link_->abort();
    sender_.join();
    receiver_.join();
  }

  WebSocketEvent next() override {
    std::lock_guard g(lock_);
    if (!incoming_.empty()) {
      WebSocketEvent event = std::move(incoming_.front());
      incoming_.pop_front();
      if (event.kind == WebSocketEvent::Kind::Closed || event.kind == WebSocketEvent::Kind::Broken) ended_ = event;
      return event;
    }
    if (ended_) return *ended_;
    if (send_failed_) return {WebSocketEvent::Kind::Broken, {}, std::nullopt};
    return {};
  }

  bool send_text(std::string text) override {
    {
      std::lock_guard g(lock_);
      if (closing_ || send_failed_ || receive_ended_) return false;
      outgoing_.emplace_back(std::move(text));
    }
    wake_sender_.notify_one();
    return true;
  }

  bool flush() override {
    std::lock_guard g(lock_);
    return !send_failed_;
  }

  void close() override {
    {
      std::lock_guard g(lock_);
      if (closing_) return;
      closing_ = true;
      outgoing_.emplace_back(CloseMark{});
    }
    wake_sender_.notify_one();
  }

 private:
  void receive_loop() {
    for (;;) {
      WebSocketEvent event = link_->receive();
      if (event.kind == WebSocketEvent::Kind::Text && !is_valid_utf8(event.data)) {
        event = {WebSocketEvent::Kind::Broken, {}, std::nullopt};
      }
      const bool last = event.kind != WebSocketEvent::Kind::Text && event.kind != WebSocketEvent::Kind::Binary;
      std::lock_guard g(lock_);
      if (stopping_) return;
      incoming_.push_back(std::move(event));
      if (last) {
        receive_ended_ = true;
        return;
      }
    }
  }

  void send_loop() {
    std::unique_lock g(lock_);
    for (;;) {
      wake_sender_.wait(g, [&] { return stopping_ || !outgoing_.empty(); });
      if (stopping_) return;
      Outgoing item = std::move(outgoing_.front());
      outgoing_.pop_front();
      g.unlock();
      bool sent = true;
      if (auto* text = std::get_if<std::string>(&item)) {
        sent = link_->send_text(*text);
      } else {
        link_->send_close();
      }
      g.lock();
      if (!sent) {
        send_failed_ = true;
        outgoing_.clear();
      }
    }
  }

  std::unique_ptr<WebSocketLink> link_;
  std::mutex lock_;
  std::condition_variable wake_sender_;
  std::deque<WebSocketEvent> incoming_;
  std::deque<Outgoing> outgoing_;
  std::optional<WebSocketEvent> ended_;
  bool stopping_ = false;
  bool closing_ = false;
  bool send_failed_ = false;
  bool receive_ended_ = false;
  std::thread receiver_;
  std::thread sender_;
};

}  // namespace

std::unique_ptr<WebSocket> make_queued_websocket(std::unique_ptr<WebSocketLink> link) {
  return std::make_unique<QueuedWebSocket>(std::move(link));
}

}  // namespace sorvel

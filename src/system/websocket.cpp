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

// What the two threads share. The receiving thread may outlive the
// connection's holder (see the destructor), so it owns a share of this.
struct Queues {
  explicit Queues(std::unique_ptr<WebSocketLink> l) : link(std::move(l)) {}
  std::unique_ptr<WebSocketLink> link;
  std::mutex lock;
  std::condition_variable wake_sender;
  std::condition_variable receiver_ended;
  std::deque<WebSocketEvent> incoming;
  std::deque<Outgoing> outgoing;
  std::optional<WebSocketEvent> ended;
  bool stopping = false;
  bool closing = false;
  bool send_failed = false;
  bool receive_ended = false;
  bool receiver_done = false;
  bool sending = false;  // an item is being written
  std::condition_variable sent;
};

void receive_loop(const std::shared_ptr<Queues>& q) {
  for (;;) {
    WebSocketEvent event = q->link->receive();
    if (event.kind == WebSocketEvent::Kind::Text && !is_valid_utf8(event.data)) {
      event = {WebSocketEvent::Kind::Broken, {}, std::nullopt};
    }
    const bool last = event.kind != WebSocketEvent::Kind::Text && event.kind != WebSocketEvent::Kind::Binary;
    std::lock_guard g(q->lock);
    if (!q->stopping) q->incoming.push_back(std::move(event));
    if (last || q->stopping) {
      q->receive_ended = true;
      q->receiver_done = true;
      q->receiver_ended.notify_all();
      return;
    }
  }
}

void send_loop(Queues& q) {
  std::unique_lock g(q.lock);
  for (;;) {
    q.wake_sender.wait(g, [&] { return q.stopping || !q.outgoing.empty(); });
    if (q.stopping) return;
    Outgoing item = std::move(q.outgoing.front());
    q.outgoing.pop_front();
    q.sending = true;
    g.unlock();
    bool sent = true;
    if (auto* text = std::get_if<std::string>(&item)) {
      sent = q.link->send_text(*text);
    } else {
      q.link->send_close();
    }
    g.lock();
    q.sending = false;
    if (!sent) {
      q.send_failed = true;
      q.outgoing.clear();
    }
    q.sent.notify_all();
  }
}

class QueuedWebSocket final : public WebSocket {
 public:
  explicit QueuedWebSocket(std::unique_ptr<WebSocketLink> link)
      : q_(std::make_shared<Queues>(std::move(link))) {
    receiver_ = std::thread([q = q_] { receive_loop(q); });
    sender_ = std::thread([q = q_.get()] { send_loop(*q); });
  }

  ~QueuedWebSocket() override {
    {
      // What was queued before the close goes out first, briefly: the close
      // step writes what it can and waits for no answer.
      std::unique_lock g(q_->lock);
      if (q_->closing) {
        q_->sent.wait_for(g, std::chrono::seconds{1}, [&] { return q_->outgoing.empty() && !q_->sending; });
      }
      q_->stopping = true;
    }
    q_->wake_sender.notify_all();
    sender_.join();
    q_->link->abort();
    // A system whose blocked receive does not end when the connection is
    // dropped (Wine's WinHTTP) ends it once the server answers the close
    // frame that abort() sent. A server that never answers keeps only the
    // receiving thread and its share of the link, until the connection dies.
    std::unique_lock g(q_->lock);
    if (q_->receiver_ended.wait_for(g, std::chrono::seconds{2}, [&] { return q_->receiver_done; })) {
      g.unlock();
      receiver_.join();
    } else {
      g.unlock();
      receiver_.detach();
    }
  }

  WebSocketEvent next() override {
    std::lock_guard g(q_->lock);
    if (!q_->incoming.empty()) {
      WebSocketEvent event = std::move(q_->incoming.front());
      q_->incoming.pop_front();
      if (event.kind == WebSocketEvent::Kind::Closed || event.kind == WebSocketEvent::Kind::Broken) {
        q_->ended = event;
      }
      return event;
    }
    if (q_->ended) return *q_->ended;
    if (q_->send_failed) return {WebSocketEvent::Kind::Broken, {}, std::nullopt};
    return {};
  }

  bool send_text(std::string text) override {
    {
      std::lock_guard g(q_->lock);
      if (q_->closing || q_->send_failed || q_->receive_ended) return false;
      q_->outgoing.emplace_back(std::move(text));
    }
    q_->wake_sender.notify_one();
    return true;
  }

  bool flush() override {
    std::lock_guard g(q_->lock);
    return !q_->send_failed;
  }

  void close() override {
    {
      std::lock_guard g(q_->lock);
      if (q_->closing) return;
      q_->closing = true;
      q_->outgoing.emplace_back(CloseMark{});
    }
    q_->wake_sender.notify_one();
  }

 private:
  std::shared_ptr<Queues> q_;
  std::thread receiver_;
  std::thread sender_;
};

}  // namespace

std::unique_ptr<WebSocket> make_queued_websocket(std::unique_ptr<WebSocketLink> link) {
  return std::make_unique<QueuedWebSocket>(std::move(link));
}

}  // namespace sorvel
